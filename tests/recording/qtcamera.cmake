# GStreamer itself, to make real movies and to encode as the recorder does.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LISOREL_QTCAMERA_GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-pbutils-1.0)
lisorel_test(test_qtcamera
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qtcamera.cpp
  LIBS lisorel_recording PkgConfig::LISOREL_QTCAMERA_GST)
# The same backend on the test camera (support/gstcamera), with a microphone.
lisorel_test(test_qtcameratakes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qtcameratakes.cpp ${CMAKE_CURRENT_LIST_DIR}/realcamera.h
    ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.cpp
  LIBS lisorel_recording lisorel_speech Qt6::Multimedia PkgConfig::LISOREL_QTCAMERA_GST)
lisorel_use_test_camera(test_qtcameratakes)
