lisorel_test(test_reading
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_promptertextview.cpp
  LIBS lisorel_reading_ui Qt6::Test)
