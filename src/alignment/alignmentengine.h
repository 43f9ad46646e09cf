#pragma once

#include "alignment/alignmentconfig.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

struct ScriptWord;

// Finds where in the script the reader is from the words just heard. Holds the
// script as normalised words and a position (matchedIndex); each process() call
// answers a newly accepted word index or nothing. Its host tells it the words on
// screen and whether the text is held at every frame, and re-synchronises and
// locks it after manual moves. No I/O, no timers, no clock; main thread only.
class AlignmentEngine {
public:
    // Half-open range of word indexes.
    struct WordRange {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        bool operator==(const WordRange&) const = default;
    };

    // The best start of a scored range.
    struct Candidate {
        std::int64_t index = 0;  // script word the candidate ends on
        double score = 0;
        std::int64_t run = 0;    // longest run of consecutive matched words
        std::int64_t hits = 0;   // significant script words matched
        std::int64_t recent = 0; // significant words matched by the last three heard words
        bool operator==(const Candidate&) const = default;
    };

    // A newly accepted word; jumpedBack when it lies more than two words before
    // the previous position.
    struct Match {
        std::int64_t index = 0;
        bool jumpedBack = false;
        bool operator==(const Match&) const = default;
    };

    static constexpr std::int64_t tailSize = 6;
    static constexpr std::int64_t lockLookBehind = 10;
    static constexpr std::int64_t lockAcceptedMatches = 4;
    static constexpr std::int64_t lockMaxMisses = 8;
    // Misses in a row after which the whole script is searched for the reader
    // without favouring the position.
    static constexpr std::int64_t lostAfterMisses = 4;
    static constexpr std::size_t heardHistoryLimit = 30;

    AlignmentEngine();
    ~AlignmentEngine();
    AlignmentEngine(const AlignmentEngine&) = delete;
    AlignmentEngine& operator=(const AlignmentEngine&) = delete;

    // Keeps each word's normalised text, then resets.
    void load(const std::vector<ScriptWord>& words);
    // Replaces the words (already normalised) and clears the search state; keeps
    // the visible range, strict mode, lastBestHits and config.
    void reset(std::vector<QString> normalizedWords);

    // heard: the fresh heard words joined by single spaces.
    std::optional<Match> process(const QString& heard);

    // Best candidate among the starts [lo, hi), walking the script up to limit
    // (all three clamped to the word list). The tail words are taken as given
    // (already normalised); empty ones are dropped and only the last tailSize count.
    std::optional<Candidate> score(const std::vector<QString>& tail, std::int64_t lo, std::int64_t hi,
                                   std::int64_t limit);

    // Puts the position on word w (clamped to the list), clears the misses and
    // any pending jump.
    void resynchronize(std::int64_t w);
    // After a manual move: a lock of lockAcceptedMatches accepts, misses and
    // recovery cleared.
    void lockAfterManualMove();

    const std::vector<QString>& words() const { return m_words; }
    std::int64_t wordCount() const { return std::int64_t(m_words.size()); }
    // Whether word i counts as evidence (at least 4 characters, not a stop word).
    bool isSignificant(std::int64_t i) const;

    // The position: the word last accepted.
    std::int64_t matchedIndex() const { return m_state.matchedIndex; }
    // Recent hits of the candidate the last call accepted, or of the best local
    // candidate when it accepted nothing (0 when there was none); calls that end
    // before the local search leave it unchanged.
    std::int64_t lastBestHits() const { return m_state.lastBestHits; }
    // Some accepts of the lock after a manual move are still to come.
    bool isLocked() const { return m_state.lockRemaining > 0; }
    const AlignmentConfig& config() const { return m_state.config; }
    void setConfig(const AlignmentConfig& config) { m_state.config = config; }
    // The words on screen, searched after misses (none: not searched).
    void setVisibleRange(std::optional<WordRange> range) { m_state.visibleRange = range; }
    // While the text is held, moves away from the position need more evidence.
    void setStrictMode(bool strict) { m_state.strictMode = strict; }

    // The search state between calls.
    struct State {
        std::int64_t matchedIndex = 0;
        std::int64_t homeIndex = 0;
        std::optional<WordRange> visibleRange;
        std::vector<QString> heardHistory;
        AlignmentConfig config = AlignmentConfig::defaults();
        std::int64_t consecutiveMisses = 0;
        std::optional<std::int64_t> pendingJump;
        std::optional<std::int64_t> extendedLast;
        std::int64_t extendedCount = 0;
        std::int64_t extendedMisses = 0;
        bool strictMode = false;
        std::int64_t strictMinConsecutive = 2;
        std::int64_t strictMinHits = 2;
        std::int64_t extendedMinConsecutive = 4;
        std::int64_t extendedMinHits = 3;
        std::int64_t lastBestHits = 0;
        bool recoverAfterLock = false;
        std::int64_t lockRemaining = 0;
    };

private:
    // Tests put the search in states that calls reach only slowly.
    friend struct AlignmentEngineTestAccess;

    struct Script;
    struct Tail;
    enum class Stage { local, range, recovery, extended, wide };
    // Whether starts behind the position lose 0.02 a word (None: all alike).
    enum class Bias { Position, None };

    std::optional<Candidate> scoreTail(Tail& tail, std::int64_t lo, std::int64_t hi, std::int64_t limit,
                                       Bias bias = Bias::Position);
    // Run and hits of a strong extended or recovery candidate.
    bool isStrong(const std::optional<Candidate>& c) const;
    std::optional<Candidate> wholeScript(Tail& tail);
    std::optional<Match> acceptanceRule(const Candidate& c, Stage stage);
    std::optional<Match> accept(const Candidate& c, Stage stage);
    std::optional<Match> searchRange(Tail& tail, std::int64_t lo, std::int64_t hi);

    std::vector<QString> m_words;
    std::unique_ptr<Script> m_script;
    State m_state;
};

} // namespace lisorel
