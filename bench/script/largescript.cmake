# A script of about 8 MB as a user meets it: selecting it in the list (its
# editor made and filled), one keystroke's save in it, and the reading screen
# opened on it (the memory it holds).
lisorel_bench(bench_largescript SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_largescript.cpp
  LIBS lisorel_app_ui lisorel_reading_ui lisorel_testsupport lisorel_doubles_engine lisorel_doubles_session)
