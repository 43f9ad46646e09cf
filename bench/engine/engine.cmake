# Frames of the reading engine on a long script; layout, geometry lookups and the text view's paint.
lisorel_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp LIBS lisorel_engine lisorel_reading_ui Qt6::Widgets lisorel_doubles_engine)
