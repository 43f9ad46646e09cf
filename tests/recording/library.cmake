lisorel_test(test_library
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingsstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingtexts.cpp
  LIBS lisorel_recording)
