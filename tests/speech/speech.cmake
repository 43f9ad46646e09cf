lisorel_test(test_speech
  SOURCES test_ondevicerecognizer.cpp test_audioprobe.cpp speechfakes.h
  LIBS lisorel_speech lisorel_base)
