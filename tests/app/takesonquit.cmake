# Takes being filmed or saved while the application quits or a window closes.
lisorel_test(test_takesonquit SOURCES test_takesonquit.cpp LIBS lisorel_app_ui Qt6::Network Qt6::Test lisorel_doubles_recording)
