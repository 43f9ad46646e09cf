lisorel_test(test_speech
  SOURCES test_ondevicerecognizer.cpp test_analyzerrecognizer.cpp test_audioprobe.cpp test_readinggrammar.cpp test_phonematcher.cpp speechfakes.h
  LIBS lisorel_speech lisorel_base)
# Capture and voice tests on a private sound server (started by each test).
lisorel_test(test_speech_audio
  SOURCES test_capture.cpp test_voice.cpp test_audiorecovery.cpp pulseserver.h pulseserver.cpp speechfakes.h
  LIBS lisorel_speech lisorel_engine lisorel_script lisorel_base Qt6::Multimedia)
lisorel_test(test_speech_engines
  SOURCES test_engines.cpp
  LIBS lisorel_speech lisorel_base)
target_compile_definitions(test_speech_engines PRIVATE LISOREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
