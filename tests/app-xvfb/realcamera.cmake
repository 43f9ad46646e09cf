# The application filming the test camera (support/gstcamera) on Xvfb with
# openbox, a microphone on a private sound server.
lisorel_test(test_app_realcamera
  SOURCES test_realcamerawindows.cpp ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.cpp
  LIBS lisorel_script lisorel_recording lisorel_speech Qt6::Multimedia)
add_dependencies(test_app_realcamera windows_app)
target_compile_definitions(test_app_realcamera PRIVATE LISOREL_WINDOWS_APP="$<TARGET_FILE:windows_app>")
lisorel_use_test_camera(test_app_realcamera)
