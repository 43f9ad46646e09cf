# The témoin service client against small local servers, and the témoins of
# the library.
lisorel_test(test_temoin
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/libraryfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinapi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_temoinstore.cpp
  LIBS lisorel_recording)
