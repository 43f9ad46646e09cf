lisorel_test(test_enumtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_enumtext.cpp LIBS lisorel_base)
