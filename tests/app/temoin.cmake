# The témoins the shared session hears of, in the library and on the take card.
lisorel_test(test_temoinwiring SOURCES appfixture.h test_temoinwiring.cpp LIBS lisorel_app_ui Qt6::Network lisorel_doubles_session)
