# Load and save of a large script library; colouring and speakers of long scripts.
lisorel_bench(bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp LIBS lisorel_script)
