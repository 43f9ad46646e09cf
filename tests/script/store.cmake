lisorel_test(test_scriptstore SOURCES test_scriptstore.cpp LIBS lisorel_script Qt6::Test)
# Another copy of the program on the scripts folder, in a process of its own.
add_executable(script_copy ${CMAKE_CURRENT_LIST_DIR}/scriptcopy.cpp)
target_link_libraries(script_copy PRIVATE lisorel_script)
add_dependencies(test_scriptstore script_copy)
target_compile_definitions(test_scriptstore PRIVATE LISOREL_SCRIPT_COPY="$<TARGET_FILE:script_copy>")
lisorel_test(test_textcoloring SOURCES test_textcoloring.cpp LIBS lisorel_script)
lisorel_test(test_scriptindex SOURCES test_scriptindex.cpp LIBS lisorel_script)
