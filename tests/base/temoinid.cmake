# The guard on a témoin id a peer or a pasted link brings.
lisorel_test(test_temoinid SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_temoinid.cpp LIBS lisorel_base)
