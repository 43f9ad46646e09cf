lisorel_test(test_reading
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_promptertextview.cpp
  LIBS lisorel_reading_ui Qt6::Test)
lisorel_test(test_reading_tables
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingkeys.cpp ${CMAKE_CURRENT_LIST_DIR}/test_readinggeometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_readingtexts.cpp
  LIBS lisorel_reading)
lisorel_test(test_reading_screen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_readingscreen.cpp ${CMAKE_CURRENT_LIST_DIR}/readingfixture.h
  LIBS lisorel_reading Qt6::Test)
