# The témoin service client against small local servers and against the relay
# program, and the témoins of the library.
lisorel_test(test_temoin
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinapi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinrelay.cpp
    ${PROJECT_SOURCE_DIR}/tests/session/relaydriver.cpp
  LIBS lisorel_recording)
target_compile_definitions(test_temoin PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
if(TARGET lisorel-relay)
  add_dependencies(test_temoin lisorel-relay)
endif()
# The témoin block of the detail sheet and the sheet that adds a received link.
lisorel_test(test_temoinviews
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinviews.cpp
    ${PROJECT_SOURCE_DIR}/tests/session/relaydriver.cpp
  LIBS lisorel_recording_ui Qt6::Test)
target_compile_definitions(test_temoinviews PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
