lisorel_test(test_wordnormalization SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wordnormalization.cpp LIBS lisorel_script)
