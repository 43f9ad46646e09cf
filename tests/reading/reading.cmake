lisorel_test(test_reading
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_promptertextview.cpp ${CMAKE_CURRENT_LIST_DIR}/test_symbols.cpp
  LIBS lisorel_reading_ui Qt6::Test)
lisorel_test(test_reading_tables
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingkeys.cpp ${CMAKE_CURRENT_LIST_DIR}/test_readinggeometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_readingtexts.cpp
  LIBS lisorel_reading)
lisorel_test(test_reading_screen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingscreen.cpp ${CMAKE_CURRENT_LIST_DIR}/test_readingspeech.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_readingsession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/readingfixture.h
  LIBS lisorel_reading lisorel_recording Qt6::Test lisorel_doubles_engine lisorel_doubles_recording lisorel_doubles_session)

# Pictures of the reading screen on a real X display (Xvfb), kept under the build tree.
add_executable(test_reading_screens ${CMAKE_CURRENT_LIST_DIR}/test_readingscreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readingfixture.h)
target_include_directories(test_reading_screens PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_reading_screens PRIVATE lisorel_doubles_engine lisorel_doubles_session lisorel_reading_ui lisorel_testsupport Qt6::Test GTest::gtest)
find_program(LISOREL_XVFB Xvfb)
if(LISOREL_XVFB)
  add_test(NAME reading_screens
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-display
      env LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:test_reading_screens>)
else()
  add_test(NAME reading_screens COMMAND $<TARGET_FILE:test_reading_screens>)
  set_tests_properties(reading_screens PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
lisorel_test(test_reading_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingview.cpp ${CMAKE_CURRENT_LIST_DIR}/readingfixture.h
  LIBS lisorel_reading_ui Qt6::Test lisorel_doubles_engine lisorel_doubles_session)
lisorel_test(test_reading_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingapp.cpp
  LIBS lisorel_app_ui Qt6::Network Qt6::Test)
