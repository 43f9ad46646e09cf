# The call page's messages, the call and témoin control, the bridge and the panels.
lisorel_test(test_call
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_callpage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_callbridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_calltemoin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session lisorel_doubles_session)
lisorel_test(test_sessionpanels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sessionpanels.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session_ui Qt6::Test lisorel_doubles_session)

# Helpers of the tests of real web views: pages over https, the relay over TLS.
include(${CMAKE_CURRENT_LIST_DIR}/webenginetest.cmake)
add_library(lisorel_calltestsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/webenginetest.h ${CMAKE_CURRENT_LIST_DIR}/httpspages.h ${CMAKE_CURRENT_LIST_DIR}/httpspages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/callrelay.h ${CMAKE_CURRENT_LIST_DIR}/callrelay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relaydriver.h ${CMAKE_CURRENT_LIST_DIR}/relaydriver.cpp)
target_include_directories(lisorel_calltestsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
  ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(lisorel_calltestsupport PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>")
target_link_libraries(lisorel_calltestsupport PUBLIC lisorel_session Qt6::Network Qt6::WebEngineCore)
add_dependencies(lisorel_calltestsupport lisorel-relay)

lisorel_webengine_test(test_callview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_callview.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session_ui Qt6::Test lisorel_doubles_session)

# Two call views through the real relay over https (skipped when the relay is not built).
lisorel_webengine_test(test_callrelay SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_callrelay.cpp
  LIBS lisorel_session_ui Qt6::Test)
