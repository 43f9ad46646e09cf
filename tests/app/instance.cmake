# One running copy per account and data folder.
lisorel_test(test_instance SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instancelock.cpp LIBS lisorel_app)
# A launch of the program in a process of its own.
add_executable(instance_claimer ${CMAKE_CURRENT_LIST_DIR}/instanceclaimer.cpp)
target_link_libraries(instance_claimer PRIVATE lisorel_app)
add_dependencies(test_instance instance_claimer)
target_compile_definitions(test_instance PRIVATE LISOREL_INSTANCE_CLAIMER="$<TARGET_FILE:instance_claimer>")
