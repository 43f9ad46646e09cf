# Movies an earlier run left in the takes folder, and those another running
# copy (a process of its own) still films.
add_executable(take_filmer ${CMAKE_CURRENT_LIST_DIR}/takefilmer.cpp)
target_link_libraries(take_filmer PRIVATE lisorel_recording)
lisorel_test(test_takerecovery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h ${CMAKE_CURRENT_LIST_DIR}/test_takerecovery.cpp
  LIBS lisorel_recording)
add_dependencies(test_takerecovery take_filmer)
target_compile_definitions(test_takerecovery PRIVATE LISOREL_TAKE_FILMER="$<TARGET_FILE:take_filmer>")
