# Time to the first paint of the help window and of the settings sheet on each
# tab, of a help page switch, and of one slider step written to a defaults file.
lisorel_bench(bench_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_settings.cpp LIBS lisorel_settings_ui lisorel_doubles_engine)
