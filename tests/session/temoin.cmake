# The call page films the témoin and sends it to the real relay's témoin service.
lisorel_webengine_test(test_calltemoinpage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_calltemoinpage.cpp ${PROJECT_SOURCE_DIR}/tests/recording/temoinuploads.h
  LIBS lisorel_session_ui Qt6::Test)
