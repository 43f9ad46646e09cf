# The call page's messages, the call and témoin control, the bridge and the panels.
lisorel_test(test_call
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_callpage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_callbridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_calltemoin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session)
lisorel_test(test_sessionpanels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sessionpanels.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session_ui Qt6::Test)

# The call view in a real web engine, on a real X display when Xvfb is there.
add_library(lisorel_calltestsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/httpspages.h ${CMAKE_CURRENT_LIST_DIR}/httpspages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webenginetest.h)
target_include_directories(lisorel_calltestsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lisorel_calltestsupport PUBLIC Qt6::Network Qt6::WebEngineCore)

function(lisorel_webengine_test name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${LISOREL_WARNINGS})
  target_compile_definitions(${name} PRIVATE LISOREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  target_link_libraries(${name} PRIVATE ${W_LIBS} lisorel_calltestsupport lisorel_testsupport GTest::gtest GTest::gmock)
  find_program(LISOREL_XVFB_RUN xvfb-run)
  if(LISOREL_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${LISOREL_XVFB_RUN} -a -s "-screen 0 1600x1200x24"
      env QT_QPA_PLATFORM=xcb LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

lisorel_webengine_test(test_callview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_callview.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionfixture.h
  LIBS lisorel_session_ui Qt6::Test)
