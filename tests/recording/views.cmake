# The recordings widgets, offscreen.
lisorel_test(test_recordingviews
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_cameravignette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingsettingsview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingssection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingdetailview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_takecard.cpp
  LIBS lisorel_recording_ui Qt6::Test lisorel_doubles_engine lisorel_doubles_recording)
