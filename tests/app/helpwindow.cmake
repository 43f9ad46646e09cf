# The help window and the editor's help card inside the application's windows.
lisorel_test(test_app_help SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_helpwindow.cpp LIBS lisorel_app_ui Qt6::Network)
