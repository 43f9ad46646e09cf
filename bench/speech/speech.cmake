# Decoding speed, word accuracy and latency of the on-device recogniser on a
# French reading made by espeak-ng (needs espeak-ng and sox).
lisorel_bench(bench_speech SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_speech.cpp LIBS lisorel_speech lisorel_base)
target_compile_definitions(bench_speech PRIVATE LISOREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
