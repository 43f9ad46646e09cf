lisorel_test(test_sessionmessage SOURCES test_sessionmessage.cpp LIBS lisorel_session)
lisorel_test(test_syncarbiter SOURCES test_syncarbiter.cpp LIBS lisorel_session)
lisorel_test(test_websockettransport SOURCES test_websockettransport.cpp LIBS lisorel_session Qt6::WebSockets)
lisorel_test(test_sharedsession
  SOURCES test_sessionmodel.cpp test_sessionconnection.cpp test_sessiondispatch.cpp test_sessionscript.cpp
    test_sessionfollowing.cpp test_sessionrecording.cpp sessionfixture.h
  LIBS lisorel_session)
