# One running copy per account and data folder.
lisorel_test(test_instance SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instancelock.cpp LIBS lisorel_app)
