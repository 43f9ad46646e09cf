lisorel_test(test_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_helpmarkup.cpp
  LIBS lisorel_settings)
