# The reading screen on a script of about 8 MB, alone in its process: the
# resident memory at its peak while the screen opens, lays the text out and is
# scrolled and played through to the end.
lisorel_bench(bench_largereading SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_largereading.cpp
  LIBS lisorel_reading_ui lisorel_testsupport Qt6::Widgets lisorel_doubles_engine lisorel_doubles_session)
