lisorel_test(test_sessionmessage SOURCES test_sessionmessage.cpp LIBS lisorel_session)
lisorel_test(test_syncarbiter SOURCES test_syncarbiter.cpp LIBS lisorel_session)
lisorel_test(test_websockettransport SOURCES test_websockettransport.cpp LIBS lisorel_session Qt6::WebSockets)
lisorel_test(test_sharedsession
  SOURCES test_sessionmodel.cpp test_sessionconnection.cpp test_sessiondispatch.cpp test_sessionscript.cpp
    test_sessionfollowing.cpp test_sessionrecording.cpp sessionfixture.h
  LIBS lisorel_session lisorel_doubles_session)
# End to end: lisorel-sessionctl clients through the relay program (skipped when
# the relay is not built).
lisorel_test(test_relaysession SOURCES test_relaysession.cpp relaydriver.h relaydriver.cpp LIBS lisorel_script)
target_compile_definitions(test_relaysession PRIVATE
  LISOREL_SESSIONCTL="$<TARGET_FILE:lisorel-sessionctl>" LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_relaysession lisorel-sessionctl)
add_dependencies(test_relaysession lisorel-relay)
