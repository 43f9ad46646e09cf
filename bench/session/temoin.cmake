# What filming the témoin costs four call pages through the relay.
set(LISOREL_CALL_SUPPORT ${PROJECT_SOURCE_DIR}/tests/session)
lisorel_bench(bench_calltemoin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_calltemoin.cpp ${LISOREL_CALL_SUPPORT}/callrelay.cpp
    ${LISOREL_CALL_SUPPORT}/httpspages.cpp ${LISOREL_CALL_SUPPORT}/relaydriver.cpp
  LIBS lisorel_session_ui Qt6::Network)
target_include_directories(bench_calltemoin PRIVATE ${LISOREL_CALL_SUPPORT})
target_compile_definitions(bench_calltemoin PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
add_dependencies(bench_calltemoin lisorel-relay)
