# A reading screen whose session goes through the relay program, beside a member
# that is lisorel-sessionctl.
lisorel_test(test_readingrelay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingrelay.cpp ${CMAKE_CURRENT_LIST_DIR}/readingfixture.h
  LIBS lisorel_reading lisorel_recording lisorel_calltestsupport Qt6::Test lisorel_doubles_engine lisorel_doubles_recording
    lisorel_doubles_session)
add_dependencies(test_readingrelay lisorel-sessionctl)
