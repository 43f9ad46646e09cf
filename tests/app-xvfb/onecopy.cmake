# The real program launched twice on one account, on a real X server.
lisorel_test(test_onecopy SOURCES test_onecopy.cpp)
add_dependencies(test_onecopy lisorel)
target_compile_definitions(test_onecopy PRIVATE LISOREL_PROGRAM="$<TARGET_FILE:lisorel>")
