lisorel_test(test_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_toasts.cpp
  LIBS lisorel_engine Qt6::Test)
