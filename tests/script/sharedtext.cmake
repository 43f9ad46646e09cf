lisorel_test(test_sharedtext SOURCES test_sharedtext.cpp LIBS lisorel_script)
