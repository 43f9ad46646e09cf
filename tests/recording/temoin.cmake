# The témoin service client, against small local servers.
lisorel_test(test_temoinapi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_temoinapi.cpp
  LIBS lisorel_recording)
