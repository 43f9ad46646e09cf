lisorel_test(test_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/enginefixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_enginemodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engineframe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_toasts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_promptersettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_promptertextcontroller.cpp
  LIBS lisorel_engine Qt6::Test)
