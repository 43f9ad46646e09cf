# The call between two pages through the relay, and a presence reaching a page.
set(LISOREL_CALL_SUPPORT ${PROJECT_SOURCE_DIR}/tests/session)
lisorel_bench(bench_call
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_call.cpp ${LISOREL_CALL_SUPPORT}/callrelay.cpp
    ${LISOREL_CALL_SUPPORT}/httpspages.cpp ${LISOREL_CALL_SUPPORT}/relaydriver.cpp
  LIBS lisorel_session_ui Qt6::Network lisorel_doubles_session)
target_include_directories(bench_call PRIVATE ${LISOREL_CALL_SUPPORT})
target_compile_definitions(bench_call PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
add_dependencies(bench_call lisorel-relay)
