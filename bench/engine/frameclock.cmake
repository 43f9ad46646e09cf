# Frame pacing of the display clock in a real window: run it under `xvfb-run -a`.
lisorel_bench(bench_frameclock
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bench_frameclock.cpp
    ${PROJECT_SOURCE_DIR}/src/engine/frameclock.h
    ${PROJECT_SOURCE_DIR}/src/engine/qtframeclock.h ${PROJECT_SOURCE_DIR}/src/engine/qtframeclock.cpp
  LIBS lisorel_base Qt6::Gui)
