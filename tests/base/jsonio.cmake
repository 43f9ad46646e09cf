# The JSON reader and writer of our own files.
lisorel_test(test_jsonio SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jsonio.cpp LIBS lisorel_base)
