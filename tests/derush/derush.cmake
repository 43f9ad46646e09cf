# Derush review: notes, take text, time texts, exports (headless).
lisorel_test(test_derush_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/derushsamples.h ${CMAKE_CURRENT_LIST_DIR}/derushsamples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_notes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_timetexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_derushtext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_exports.cpp
  LIBS lisorel_derush)

# The review's model over a memory library and a fake player, on the manual clock.
lisorel_test(test_derush_model
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/derushsamples.h ${CMAKE_CURRENT_LIST_DIR}/derushsamples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/derushfakes.h
    ${CMAKE_CURRENT_LIST_DIR}/viewmodelfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_viewmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_seekguard.cpp
  LIBS lisorel_derush)

# The window with the real movie player on a movie made at test time, run on a
# display of its own.
lisorel_test(test_derush_window
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/derushsamples.h ${CMAKE_CURRENT_LIST_DIR}/derushsamples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/derushfakes.h
    ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/test_window.cpp
  LIBS lisorel_derush_ui lisorel_recording
  WRAPPER ${CMAKE_CURRENT_LIST_DIR}/xvfb-session)

# The review over the real recordings library and its file.
lisorel_test(test_derush_library
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/derushsamples.h ${CMAKE_CURRENT_LIST_DIR}/derushsamples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/derushfakes.h
    ${CMAKE_CURRENT_LIST_DIR}/test_recordingslibrary.cpp
  LIBS lisorel_derush_ui lisorel_recording)
