lisorel_test(test_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_helpmarkup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_settingslogic.cpp
  LIBS lisorel_settings)

lisorel_test(test_settings_ui
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_helpviews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheetfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_settingsviews.cpp
  LIBS lisorel_settings_ui Qt6::Test lisorel_doubles_engine)

# Pictures of the windows on a real X display (Xvfb), kept under the build tree.
add_executable(test_settings_screens
  ${CMAKE_CURRENT_LIST_DIR}/test_helpscreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sheetfixture.h ${CMAKE_CURRENT_LIST_DIR}/test_sheetscreens.cpp)
target_include_directories(test_settings_screens PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_settings_screens PRIVATE lisorel_doubles_engine lisorel_settings_ui lisorel_testsupport Qt6::Test GTest::gtest)
find_program(LISOREL_XVFB Xvfb)
if(LISOREL_XVFB)
  add_test(NAME settings_screens
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-display
      env LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:test_settings_screens>)
else()
  add_test(NAME settings_screens COMMAND $<TARGET_FILE:test_settings_screens>)
  set_tests_properties(settings_screens PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
