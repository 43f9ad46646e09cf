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
    ${CMAKE_CURRENT_LIST_DIR}/test_takenaming.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_savedestination.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_voice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_voicereader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_remote.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_takes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_vignette.cpp
  LIBS lisorel_engine Qt6::Test lisorel_doubles_engine)

lisorel_test(test_engine_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_savedialogs.cpp
  LIBS lisorel_engine_ui Qt6::Test)
