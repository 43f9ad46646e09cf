# The widget foundation: the text scale, secondary text, plain labels.
lisorel_test(test_base_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_baseui.cpp LIBS lisorel_base_ui)
