# Decoding speed, word accuracy and latency of the on-device recogniser on a
# French reading made by espeak-ng (needs espeak-ng and sox).
lisorel_bench(bench_speech SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_speech.cpp LIBS lisorel_speech lisorel_base)
target_compile_definitions(bench_speech PRIVATE LISOREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")

# Voice following end to end on the reading screen, on espeak-ng's French and a
# human voice (needs libespeak-ng, sox, ffmpeg and asterisk-core-sounds-fr-g722;
# PocketSphinx itself, made visible by src/speech, times the human set's words).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LISOREL_BENCH_ESPEAK IMPORTED_TARGET espeak-ng)
if(LISOREL_BENCH_ESPEAK_FOUND)
  lisorel_bench(bench_voice SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_voice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voicefollowing.h ${CMAKE_CURRENT_LIST_DIR}/voicefollowing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voicereadings.h ${CMAKE_CURRENT_LIST_DIR}/voicereadings.cpp
    LIBS lisorel_reading PkgConfig::LISOREL_BENCH_ESPEAK PkgConfig::POCKETSPHINX Qt6::Gui lisorel_doubles_engine lisorel_doubles_session)
  target_compile_definitions(bench_voice PRIVATE LISOREL_BENCH_SPEECH_DATA="${CMAKE_CURRENT_LIST_DIR}")
else()
  message(STATUS "libespeak-ng-dev is missing: bench_voice is not built")
endif()

# The same readings played in real time into a private PulseAudio server's
# microphone and followed by the reading screen through the application's own
# capture layer (needs pulseaudio and pactl besides): a few passages by
# default, every set and channel with --full.
if(LISOREL_BENCH_ESPEAK_FOUND)
  lisorel_bench(bench_voice_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_voice_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voicefollowing.h ${CMAKE_CURRENT_LIST_DIR}/voicefollowing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voicereadings.h ${CMAKE_CURRENT_LIST_DIR}/voicereadings.cpp
    ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.h ${PROJECT_SOURCE_DIR}/tests/speech/pulseserver.cpp
    LIBS lisorel_reading PkgConfig::LISOREL_BENCH_ESPEAK PkgConfig::POCKETSPHINX Qt6::Gui lisorel_doubles_engine lisorel_doubles_session)
  target_compile_definitions(bench_voice_live PRIVATE LISOREL_BENCH_SPEECH_DATA="${CMAKE_CURRENT_LIST_DIR}")
endif()

# What scripts/adapt-speech-model adapts the en-us acoustic model on.
if(LISOREL_BENCH_ESPEAK_FOUND)
  add_executable(adaptdata ${CMAKE_CURRENT_LIST_DIR}/adaptdata.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voicereadings.h ${CMAKE_CURRENT_LIST_DIR}/voicereadings.cpp)
  target_link_libraries(adaptdata PRIVATE lisorel_speech lisorel_base PkgConfig::LISOREL_BENCH_ESPEAK
    PkgConfig::POCKETSPHINX Qt6::Core)
  target_include_directories(adaptdata PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(adaptdata PRIVATE LISOREL_BENCH_SPEECH_DATA="${CMAKE_CURRENT_LIST_DIR}")
endif()
