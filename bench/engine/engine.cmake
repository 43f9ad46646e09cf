# Frames of the reading engine on a long script; layout and geometry lookups.
lisorel_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp LIBS lisorel_engine Qt6::Gui)
