# A take on the test camera: R to the first frame written with the camera shown,
# and a minute of 1080p30 (dropped frames, the main thread's longest stall, the
# processor time).
lisorel_bench(bench_camera
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_camera.cpp ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.cpp
  LIBS lisorel_recording lisorel_speech Qt6::Multimedia Qt6::Widgets)
lisorel_use_test_camera(bench_camera)
