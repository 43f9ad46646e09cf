lisorel_test(test_credentials
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credentials.cpp
  LIBS lisorel_recording)
