lisorel_test(test_speech
  SOURCES test_ondevicerecognizer.cpp speechfakes.h
  LIBS lisorel_speech lisorel_base)
