# The main windows on a real X server with a window manager: the test starts
# Xvfb, openbox and this application (the real windows over a script folder it
# is given, with no network), and drives them with xdotool.
add_executable(windows_app windowsapp.cpp)
target_link_libraries(windows_app PRIVATE lisorel_app_ui)
target_include_directories(windows_app PRIVATE ${PROJECT_SOURCE_DIR}/tests)
lisorel_test(test_app_xvfb SOURCES test_realwindows.cpp LIBS lisorel_script lisorel_recording)
add_dependencies(test_app_xvfb windows_app)
target_compile_definitions(test_app_xvfb PRIVATE LISOREL_WINDOWS_APP="$<TARGET_FILE:windows_app>")
