lisorel_test(test_library
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingsstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingtexts.cpp
  LIBS lisorel_recording)
# Two real processes on one library file (each a store driven by the test).
add_executable(library_writer ${CMAKE_CURRENT_LIST_DIR}/librarywriter.cpp)
target_link_libraries(library_writer PRIVATE lisorel_recording)
lisorel_test(test_library_processes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_libraryprocesses.cpp
  LIBS lisorel_recording)
add_dependencies(test_library_processes library_writer)
target_compile_definitions(test_library_processes PRIVATE LISOREL_LIBRARY_WRITER="$<TARGET_FILE:library_writer>")
