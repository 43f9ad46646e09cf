# The real camera backend on the test camera (support/gstcamera) with a
# microphone on a private sound server.
lisorel_test(test_realcamera
  SOURCES test_realcamera.cpp realcamera.h ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.cpp
  LIBS lisorel_recording lisorel_speech Qt6::Multimedia)
lisorel_use_test_camera(test_realcamera)
