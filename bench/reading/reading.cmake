# Frames of the reading screen on a 10 000-word script at 64 pt (paint time and
# area per frame), and the time to the first frame when the screen opens.
lisorel_bench(bench_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_reading.cpp
  LIBS lisorel_reading_ui lisorel_testsupport Qt6::Widgets lisorel_doubles_engine lisorel_doubles_session)
