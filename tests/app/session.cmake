# The main windows and editors wired to the shared session (fake transports).
lisorel_test(test_sessionwiring SOURCES appfixture.h test_sessionwiring.cpp LIBS lisorel_app_ui Qt6::Network lisorel_doubles_session)
