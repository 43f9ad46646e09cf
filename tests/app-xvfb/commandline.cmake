# The real program's command line: help, version, refused options and files to
# import, in a first copy and handed over to a running one.
lisorel_test(test_commandline SOURCES test_commandline.cpp LIBS lisorel_script)
add_dependencies(test_commandline lisorel)
target_compile_definitions(test_commandline PRIVATE LISOREL_PROGRAM="$<TARGET_FILE:lisorel>"
  LISOREL_PROJECT_VERSION="${PROJECT_VERSION}")
