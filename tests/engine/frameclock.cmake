# The clock and display-sleep sources are compiled in directly, so these tests do
# not wait on the rest of the engine library.
lisorel_test(test_frameclock
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_frameclock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_displaysleep.cpp
    ${PROJECT_SOURCE_DIR}/src/engine/frameclock.h
    ${PROJECT_SOURCE_DIR}/src/engine/qtframeclock.h ${PROJECT_SOURCE_DIR}/src/engine/qtframeclock.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fakeframeclock.h ${PROJECT_SOURCE_DIR}/tests/support/fakeframeclock.cpp
    ${PROJECT_SOURCE_DIR}/src/engine/displaysleep.h ${PROJECT_SOURCE_DIR}/src/engine/displaysleep.cpp
  LIBS lisorel_base Qt6::Gui Qt6::DBus Qt6::Test)
