# A main window whose session goes through the relay program, beside a member
# that is lisorel-sessionctl.
lisorel_test(test_editorrelay SOURCES appfixture.h test_editorrelay.cpp
  LIBS lisorel_app_ui lisorel_calltestsupport Qt6::Network)
add_dependencies(test_editorrelay lisorel-sessionctl)
