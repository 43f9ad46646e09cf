# Members in this process, each a session on real time, through the relay program:
# what a séance shows when the relay ends it or cannot be trusted.
lisorel_test(test_seancerelay SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_seancerelay.cpp
  LIBS lisorel_calltestsupport lisorel_session)
