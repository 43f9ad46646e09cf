#pragma once

// Voice following end to end, as the reading screen wires it: a reading screen
// on the script, V, then the reading's audio played into the capture layer a
// tap buffer at a time; the on-device recogniser (PocketSphinx) decodes it and
// every partial transcript reaches the engine's handleHeard. Time is the
// audio's own: each buffer is handed over when its last sample would have been
// captured, and its results reach the engine once the decoder is done with it,
// so a run is repeatable and faster than real time. A result's time is that of
// its buffer plus the wall time the decoder took on it.
#include "voicereadings.h"

#include "speech/pocketsphinxengine.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

namespace lisorel {
class Defaults;
class SpeechEngine;
struct SpeechError;
} // namespace lisorel

namespace lisorel::bench {

// Makes the recogniser's engine; the default is the one the application uses.
using EngineMaker = std::function<std::shared_ptr<SpeechEngine>(const Defaults& defaults, SpeechError* why)>;
EngineMaker applicationEngine();
EngineMaker engineWith(PocketSphinxEngine::Settings settings);
// Sets one of the engine's settings by name: lw, wip, aside, discount, grammar
// (0 or 1), gw and gwip (its weight and insertion penalty), garbagein,
// garbagestay, garbageout and escape (its ways off the plain reading),
// skiprun, steady, jumprun, aftergarbage and garbagerun (what of a hypothesis
// is held back), lost, lostwords and lostentry (when a reader is lost, and the
// grammar's entries then), mean (c0:c1:…:c12), or a decoder option (a key
// starting with '-').
void setSetting(PocketSphinxEngine::Settings& settings, const QString& key, const QString& value);
// The engine's settings from LISOREL_SPEECH_SETTINGS ("skiprun=1;steady=0",
// keys as setSetting's), to measure a setting on the held-out readings;
// nothing when unset (the application's engine).
const std::optional<PocketSphinxEngine::Settings>& settingsTried();
// applicationEngine(), or the engine with settingsTried() when set.
EngineMaker engineTried();
// A recogniser that hears each word of the reading exactly, as soon as it
// ends, in runs cut like the on-device engine's: the best the engine's rules
// can do with what reaches them.
EngineMaker perfectHearing(const Reading& reading);

struct Figures {
    double withinTwoPercent = 0;  // frames of read passages with the matched word within 2 words of the spoken one
    double lagP50 = 0;            // seconds from the end of a word to the matched word reaching it
    double lagP95 = 0;
    int unreached = 0;            // words the matched word never reached
    int wordsToFirstMatch = 0;    // words finished before the first match near the reader
    int relockAfterSkip = 0;      // words said after the skipped paragraph before the match is near again
    int relockAfterRepeat = 0;    // the same after going back to read a paragraph again
    int asideMovement = 0;        // most words the matched word moved during the aside
    int backMoves = 0;            // times the matched word went back while the reader was not behind it
    int promptEnds = 0;           // paragraphs read whose last word the matched word came within 2 words of
    int prompts = 0;              // paragraphs read
    double realTimeFactor = 0;    // processor time of the whole process per second of audio
    double secondsToListen = 0;   // wall time from V to listening
    double decodeP95 = 0;         // wall time the decoder took on a tap buffer
    QString heard;                // the last partial transcripts, for a look
};
// The figures as the benchmark's counters, with the reading's length and words.
void countFigures(benchmark::State& state, const Reading& r, const Figures& f);


// What the engine's matched word was, through the reading.
struct MatchTrace {
    std::vector<std::pair<double, int>> matches; // time (audio seconds), word index, in time order

    int at(double t) const;
};

// The figures of a reading from what the engine matched while it was read
// (everything but the real-time factor and the times to listen and decode).
Figures score(const Reading& reading, const MatchTrace& trace);

std::optional<Figures> followReading(const Reading& reading, const EngineMaker& engine, QString* error);

} // namespace lisorel::bench
