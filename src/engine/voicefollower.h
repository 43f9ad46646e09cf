#pragma once

#include "alignment/alignmentconfig.h"
#include "engine/wordgeometry.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class AlignmentEngine;
struct ScriptWord;

// The words of a partial transcript that are new, given the words heard before
// the last manual move or edit (stale): the fresh words (none when there are
// none) and the stale words that still apply. A transcript that no longer
// starts with the stale words was revised or restarted: all of it is fresh.
struct TranscriptDelta {
    std::optional<QStringList> fresh;
    std::optional<QStringList> stale;
    bool operator==(const TranscriptDelta&) const = default;
};
TranscriptDelta transcriptDelta(const QStringList& words, const std::optional<QStringList>& stale);

// The script's longer words, longest first, to help the recogniser.
QStringList scriptVocabulary(const QString& sourceText);

// The offset that puts word `word`'s successor just under the reading line,
// within the content; none without layout.
std::optional<double> followTarget(const WordGeometry& geometry, int word, double contentHeight);

// The last accepted word and when it was accepted, for the reading pace.
struct PaceSample {
    int index = 0;
    double time = 0;
    bool operator==(const PaceSample&) const = default;
};

// What voice following remembers between partial transcripts and frames: the
// words heard, when speech, an accepted word and strong evidence last came, and
// the coasting built on them. Nothing observes it. Times are media times in
// seconds.
struct VoiceTracking {
    // The latest partial transcript, lower-cased and split at white space.
    QStringList lastHeardWords;
    // Words of the current transcript heard before the last manual move or text edit.
    std::optional<QStringList> staleHeardWords;
    double voiceStartTime = 0; // the voice mode last switched on
    double voiceFastUntil = 0; // until then the follow movement goes at its cap
    double lastSpeechTime = 0; // fresh words last arrived
    double lastAcceptTime = 0; // the aligner last accepted a word; 0: none since the last manual move
    std::optional<PaceSample> paceSample;
    double coastedWords = 0;     // words coasted ahead of the last accepted word
    int lastCoastIndex = -1;     // the word the last coasting step aimed at
    double lastEvidenceTime = 0; // a local candidate last had 3 recent significant hits
    bool operator==(const VoiceTracking&) const = default;
};

// What a call of the follower sees of the reading screen.
struct FollowedView {
    WordGeometry geometry;
    // The content y at the reading line, and where following wants it to go.
    double offset = 0;
    std::optional<double> targetOffset;
    double viewportHeight = 0;
    double contentHeight = 0;
    double fontSize = 0;
    double cursorRatio = 0;
};

// What the reader does, as a frame of the follower sees it.
struct FollowedReading {
    bool voiceOn = false;
    bool running = false;
    bool manualScrolling = false;
    // The word the reader was last placed on.
    int matchedWord = 0;
};

// Voice following: where the reader is in the script from the partial
// transcripts, the reading pace, the hold while the reader speaks off the text,
// and the coasting ahead on the pace. It owns the aligner; its host keeps the
// observable state and takes each answer as the step to make. No timers, no
// clock (times are given); main thread only.
class VoiceFollower {
public:
    // Without an accepted word for this long while speech goes on, the text waits.
    static constexpr double holdDelay = 1.2;

    // The step a transcript calls for.
    struct Heard {
        // The last words heard, for the bar.
        QString preview;
        // Fresh words went to the aligner (none while the hand moves the text,
        // nor when nothing new was heard) and it accepted none of them; how many
        // there were, the recent hits the aligner found for them and whether the
        // lock after a manual move still held.
        bool missed = false;
        int freshWords = 0;
        int hits = 0;
        bool locked = false;
        // The word accepted, and whether it lies back before the previous one
        // (the follow target is dropped first).
        std::optional<int> word;
        bool jumpedBack = false;
        // The follow target after the word (none: left as it is).
        std::optional<double> target;
        // The passage read again lies above the view: the offset and the
        // target go there at once.
        std::optional<double> jumpTo;
    };

    // The step a frame calls for.
    struct Frame {
        // The hold began or ended (isHolding() tells which).
        bool holdChanged = false;
        // Coasting ahead on the pace aims at this word, and the follow target it
        // gives (none without layout).
        std::optional<int> coastWord;
        std::optional<double> target;
    };

    VoiceFollower();
    ~VoiceFollower();
    VoiceFollower(const VoiceFollower&) = delete;
    VoiceFollower& operator=(const VoiceFollower&) = delete;

    // A new script: nothing heard before counts.
    void load(const std::vector<ScriptWord>& words, const AlignmentConfig& config);
    // The script edited while the reader is on `word` (of the new words): what
    // was heard so far goes stale.
    void reload(const std::vector<ScriptWord>& words, int word);
    void setConfig(const AlignmentConfig& config);

    // A partial transcript heard at `now`: the whole text heard so far.
    Heard hear(const QString& text, double now, bool manualScrolling, const FollowedView& view);
    // An accepted word at `now`: the pace moves and a hold ends.
    void notePace(int word, double now);
    // Every frame: holds the text while the reader speaks off the text, tells the
    // aligner which words are on screen, and coasts ahead on the pace.
    Frame frame(double dt, double now, const FollowedReading& reading, const FollowedView& view);

    // Puts the aligner on the word.
    void putOn(int word);
    // Starts following afresh: the words heard so far are ignored and the
    // aligner is locked for a few accepts.
    void restart();
    // Voice following switched on at `now`.
    void switchOn(double now);
    // The follow movement goes at its cap: just after voice following switched
    // on (within `startupWindow` seconds) and after a new line.
    bool followsAtCap(double now, double startupWindow) const;

    // The estimated reading pace, words a second.
    double wordsPerSecond() const { return m_wordsPerSecond; }
    // The reader speaks but nothing matches: the text waits.
    bool isHolding() const { return m_holding; }
    const AlignmentEngine& aligner() const { return *m_aligner; }
    const VoiceTracking& tracking() const { return m_voice; }

private:
    // The engine's tests put its voice following in states that no call reaches yet.
    friend struct PrompterEngineTestAccess;

    void cutHeardWords(const QString& text);

    std::unique_ptr<AlignmentEngine> m_aligner;
    VoiceTracking m_voice;
    double m_wordsPerSecond = 2.3;
    bool m_holding = false;
    // The last transcript lower-cased, where its last word starts and how many
    // words come before that: what the next, longer transcript need not cut again.
    QString m_heardText;
    qsizetype m_heardTailStart = 0;
    qsizetype m_heardWordsBeforeTail = 0;
};

} // namespace lisorel
