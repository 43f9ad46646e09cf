# GStreamer itself, to make real movies and to encode as the recorder does.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LISOREL_QTCAMERA_GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-pbutils-1.0)
lisorel_test(test_qtcamera
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_qtcamera.cpp
  LIBS lisorel_recording PkgConfig::LISOREL_QTCAMERA_GST)
