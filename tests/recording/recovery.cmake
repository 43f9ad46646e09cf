# Movies an earlier run left in the takes folder.
lisorel_test(test_takerecovery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h ${CMAKE_CURRENT_LIST_DIR}/test_takerecovery.cpp
  LIBS lisorel_recording)
