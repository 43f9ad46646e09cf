# The recordings library file at start-up and on every save, with a full library.
lisorel_bench(bench_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp LIBS lisorel_recording)
