# Tokenizing and normalising French text; RTF reading and writing at several sizes.
lisorel_bench(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp LIBS lisorel_script)
