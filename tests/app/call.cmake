# The main windows around the call: its host window, the témoin option, the session sheet.
lisorel_test(test_callwindows SOURCES appfixture.h test_callwindows.cpp LIBS lisorel_app_ui Qt6::Network Qt6::Test)
