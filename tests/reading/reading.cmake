lisorel_test(test_reading
  SOURCES
    test_prompter_text_controller.cpp
    test_prompter_text_view.cpp
  LIBS lisorel_reading_ui lisorel_engine Qt6::Test)
