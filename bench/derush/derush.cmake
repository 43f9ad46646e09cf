# Costs of the derush review that grow with the take: the notes list and the
# read-text panel at each tick, the exports, one keystroke in a note.
lisorel_bench(bench_derush SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_derush.cpp LIBS lisorel_derush_ui lisorel_recording)
