# lisorel_webengine_test(NAME [WINDOW_MANAGER] SOURCES ... LIBS ...): a test of real
# web views, on a real X display (Xvfb) when there is one, with the call tests'
# helpers; with WINDOW_MANAGER the display has one, for what stacking and focus decide.
include_guard(GLOBAL)
function(lisorel_webengine_test name)
  cmake_parse_arguments(W "WINDOW_MANAGER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE LISOREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  target_link_libraries(${name} PRIVATE ${W_LIBS} lisorel_calltestsupport lisorel_testsupport GTest::gtest GTest::gmock)
  find_program(LISOREL_XVFB Xvfb)
  if(LISOREL_XVFB AND W_WINDOW_MANAGER)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/derush/xvfb-session
      env LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:${name}>)
  elseif(LISOREL_XVFB)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-display
      env LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
