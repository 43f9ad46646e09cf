lisorel_test(test_qtcamera
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qtcamera.cpp
  LIBS lisorel_recording)
