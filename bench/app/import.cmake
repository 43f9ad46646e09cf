# Importing a plain-text file of 1, 4 and 8 MB into the editor: the time until the
# text is shown and stored, and the longest the window went without painting.
lisorel_bench(bench_import SOURCES import_bench.cpp LIBS lisorel_app_ui)
