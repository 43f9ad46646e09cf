# The library and the camera as the application hands them to its windows.
lisorel_test(test_recordingsinapp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_recordingsinapp.cpp
  LIBS lisorel_app_ui Qt6::Test)
