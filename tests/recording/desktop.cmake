# What reaches the desktop through D-Bus, on a bus of the test's own.
lisorel_test(test_desktop
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/privatebus.h
    ${CMAKE_CURRENT_LIST_DIR}/fakefilemanager.h
    ${CMAKE_CURRENT_LIST_DIR}/test_credentials.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_desktopfiles.cpp
  LIBS lisorel_recording)
