lisorel_test(test_camera
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_cameraformat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cameramodel.cpp
  LIBS lisorel_recording lisorel_doubles_recording)
