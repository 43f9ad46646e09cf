lisorel_test(test_app
  SOURCES
    appfixture.h
    test_updatecheck.cpp
    test_richtext.cpp
    test_scriptlist.cpp
    test_editor.cpp
    test_mainwindow.cpp
  LIBS lisorel_app_ui Qt6::Network)
# The sharing model alone, without widgets.
lisorel_test(test_scriptsharing SOURCES appfixture.h test_scriptsharing.cpp LIBS lisorel_app)
