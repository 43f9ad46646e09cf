# Importing a plain-text file of 1, 4 and 8 MB into the editor, and showing a
# peer's 1 or 2 MB script there in place of a short one: the time until the
# text is shown (and stored) to its last line, and the longest the window went
# without painting.
lisorel_bench(bench_import SOURCES import_bench.cpp LIBS lisorel_app_ui)
