# The témoin service client against small local servers, and the témoins of
# the library.
lisorel_test(test_temoin
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinapi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinstore.cpp
  LIBS lisorel_recording)
# The témoin block of the detail sheet and the sheet that adds a received link.
lisorel_test(test_temoinviews
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/temoinfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinviews.cpp
  LIBS lisorel_recording_ui Qt6::Test)
