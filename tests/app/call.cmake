# The main windows around the call: its host window, the témoin option, the session sheet.
lisorel_test(test_callwindows SOURCES callwindowsfixture.h test_callwindows.cpp LIBS lisorel_app_ui Qt6::Network Qt6::Test lisorel_doubles_session)
# A picture of a main window in a séance of two, with the session sheet and the call.
include(${PROJECT_SOURCE_DIR}/tests/session/webenginetest.cmake)
lisorel_webengine_test(test_callscreens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_callscreens.cpp
  LIBS lisorel_app_ui Qt6::Network Qt6::Test)
# The call panel opening under a sheet, on a display with a window manager.
lisorel_webengine_test(test_callhost WINDOW_MANAGER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/callwindowsfixture.h ${CMAKE_CURRENT_LIST_DIR}/test_callhost.cpp
  LIBS lisorel_app_ui Qt6::Network Qt6::Test lisorel_doubles_session)
