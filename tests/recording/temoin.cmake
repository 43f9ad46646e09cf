# The témoin service client against small local servers and against the relay
# program, and the témoins of the library.
lisorel_test(test_temoin
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinapi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinrelay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/temoinuploads.h
    ${PROJECT_SOURCE_DIR}/tests/session/relaydriver.cpp
  LIBS lisorel_recording)
target_compile_definitions(test_temoin PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
add_dependencies(test_temoin lisorel-relay)
# The témoin block of the detail sheet and the sheet that adds a received link.
lisorel_test(test_temoinviews
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinviews.cpp
    ${PROJECT_SOURCE_DIR}/tests/session/relaydriver.cpp
  LIBS lisorel_recording_ui Qt6::Test)
target_compile_definitions(test_temoinviews PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
# The témoin window in a real web engine, on pages the test serves over https.
include(${PROJECT_SOURCE_DIR}/tests/session/webenginetest.cmake)
lisorel_webengine_test(test_temoinwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_temoinwindow.cpp
  LIBS lisorel_recording_ui Qt6::Test)
# The témoin page of the real relay, watched in the témoin window.
lisorel_webengine_test(test_temoinpage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_temoinpage.cpp ${CMAKE_CURRENT_LIST_DIR}/temoinuploads.h
  LIBS lisorel_recording_ui Qt6::Test)
