# Screenshots of the section, a detail sheet and a take card in real X windows
# (Xvfb), written to screens/ in the build folder for a look by eye.
add_executable(test_recordingscreens ${CMAKE_CURRENT_LIST_DIR}/test_recordingscreens.cpp ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h)
target_include_directories(test_recordingscreens PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_recordingscreens PRIVATE lisorel_recording_ui lisorel_testsupport Qt6::Test GTest::gtest GTest::gmock)
add_test(NAME RecordingScreens
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-display
    env LISOREL_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens $<TARGET_FILE:test_recordingscreens>)
set_tests_properties(RecordingScreens PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
