# What one received relay frame costs the session (position, presence, long script).
lisorel_bench(bench_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_session.cpp LIBS lisorel_session lisorel_doubles_session)
