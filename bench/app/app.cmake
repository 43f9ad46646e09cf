# Cost of one keystroke in the editor (the whole text goes to RTF), alone and with
# a second main window following it, and of a peer's one-word change applied to a
# long text.
lisorel_bench(bench_editor SOURCES bench_editor.cpp LIBS lisorel_app_ui)
# What a call with its panel open costs the main thread, through the real relay.
set(LISOREL_CALL_SUPPORT ${PROJECT_SOURCE_DIR}/tests/session)
lisorel_bench(bench_callpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_callpanel.cpp ${LISOREL_CALL_SUPPORT}/callrelay.cpp
    ${LISOREL_CALL_SUPPORT}/httpspages.cpp ${LISOREL_CALL_SUPPORT}/relaydriver.cpp
  LIBS lisorel_app_ui lisorel_session_ui Qt6::Network Qt6::Test)
target_include_directories(bench_callpanel PRIVATE ${LISOREL_CALL_SUPPORT})
target_compile_definitions(bench_callpanel PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
add_dependencies(bench_callpanel lisorel-relay)
