#pragma once

#include <QString>
#include <QStringList>

#include <limits>
#include <utility>
#include <vector>

namespace lisorel {

// What a reader can be saying around a place in the script, as a finite-state
// grammar whose words are script positions: from the place, the next word
// (most likely), a skip of one or two words, a jump to a nearby sentence start,
// an escape to the first words of any sentence of the script, and at every
// place a loop of one-phone words for speech outside the script. The decoder
// names positions in its hypothesis, so where the reader is needs no guess.
class ReadingGrammar {
public:
    // An arc of the grammar: a word (`position` ≥ 0, or a garbage phone word
    // when `phone` is set) or, with neither, a null arc.
    struct Arc {
        int from = 0;
        int to = 0;
        double probability = 1.0;
        int position = -1;
        QString phone;
    };
    struct Graph {
        int states = 0;
        int start = 0;
        int final = 0;
        std::vector<Arc> arcs;
        int firstPosition = 0; // the window: positions [firstPosition, endPosition) follow each other
        int endPosition = 0;
        // The escapes out of the window, each as its positions: after one the
        // grammar can only end, and the decoder hears nothing more.
        std::vector<std::vector<int>> deadEnds;
    };

    // sentences: the script's recogniser words, sentence by sentence.
    explicit ReadingGrammar(const std::vector<QStringList>& sentences);

    int positions() const { return int(m_words.size()); }
    const std::vector<int>& sentenceStarts() const { return m_sentenceStarts; }
    const QString& word(int position) const { return m_words[std::size_t(position)]; }
    // The dictionary word of a position ("12#bonjour") and back (−1: none).
    static QString positionWord(int position, const QString& word);
    static int positionOf(const QString& dictionaryWord);
    // The one-phone words of the garbage loop ("+AA" …), the phones of the en-us model.
    static const QStringList& garbagePhones();
    static QString garbageWord(const QString& phone);

    // How likely the ways off the plain reading are: the loop of one-phone
    // words (entered from a place, its phones sharing `garbageStay`, back out
    // to the place) and the escapes from the start to sentence starts (all of
    // them together, nearer ones likelier).
    struct Weights {
        double garbageIn = 0.02;
        double garbageStay = 0.9;
        double garbageOut = 0.1;
        double escape = 0.05;
        double lostEntry = 0.05; // for a reader lost: from the start to every position of the window, together
    };
    // The grammar for a reader about to say `position`: the window runs from a
    // few words behind to `ahead` words on. Without `farEscapes`, for a reader
    // heard reading on, there are no escapes out of the window. For a reader
    // `lost` (heard speaking on while the line hardly moved), the reader may
    // be anywhere in the window, in the middle of a sentence too.
    Graph around(int position, int behind, int ahead, bool farEscapes, const Weights& weights,
                 bool lost = false) const;
    Graph around(int position, int behind = 30, int ahead = 60, bool farEscapes = true) const
    {
        return around(position, behind, ahead, farEscapes, Weights());
    }

    // The positions a hypothesis names, in order (garbage and fillers left out),
    // and, when asked, how many garbage words come right before each.
    static std::vector<int> positionsOf(const QString& hypothesis, std::vector<int>* garbageBefore = nullptr);

    // How much of a hypothesis is held back (see shown()).
    struct Hold {
        int skipRun = 1;          // positions in a row that show a skip of one or two words
        bool steadyJumps = false; // a jump shows only when the hypothesis before had it too
        int leftOutAfter = 8;     // positions after a held word not followed in a row that leave it out
        int jumpRun = 4;          // positions in a row a jump needs at the hypothesis's end
        int afterGarbage = 0;     // garbage words right before a position that hold it (0: none do)
        int garbageRun = 1;       // positions in a row such a position needs
        // Whether what an utterance showed stays when a later hypothesis of it
        // has only fewer of the same words, or ends a word or two behind by
        // other words (HeldHypotheses::shown), until one leads further on or
        // well behind: the line does not go back under a reader reading on.
        bool keepShown = false;
        int startSkipRun = 0;       // positions in a row a skip of a sentence's first words needs (0: skipRun)
        bool steadySkips = false;   // a skip's run shows only when the hypothesis before had it too
        bool garbageBreaks = false; // garbage between positions breaks a skip's or a forward jump's run
        bool jumpLanding = false;   // a jump's run starts where the decoder lands
        bool behindLeftOut = false; // a held word behind the reader is left out once the next is back
    };
    // What of `heard` (positions) may be shown to a reader last placed at
    // `expected`: everything, but after a jump of more than 3 words only when
    // the hypothesis ends in `jumpRun` positions in a row past the jump (and,
    // with `steadyJumps`, `before`, the utterance's previous hypothesis, had
    // the same words up to `jumpRun` past it), after a skip of one or two
    // words (or a word heard twice) only when `skipRun` positions in a row
    // start there (`startSkipRun` when the skipped word starts a sentence, one
    // of `sentenceStarts`), and after `afterGarbage` garbage words
    // (`garbageBefore`: how many come before each of `heard`) only when
    // `garbageRun` do; such a word holds the rest back until `leftOutAfter`
    // positions follow it, then it is left out and the rest weighed without it.
    static std::vector<int> shown(const std::vector<int>& heard, int expected, const Hold& hold,
                                  const std::vector<int>& before, const std::vector<int>& garbageBefore = {},
                                  const std::vector<int>& sentenceStarts = {});

private:
    std::vector<QString> m_words;
    std::vector<int> m_sentenceStarts;
};

// What of one utterance's hypotheses, as the decoder gives them, may be shown
// to a reader placed at `expected` when it started: ReadingGrammar::shown,
// with the utterance's latest hypothesis that differed as the one before, and
// nothing of one that leaves the grammar's window (its positions [first,
// second)) for an escape.
class HeldHypotheses {
public:
    HeldHypotheses(int expected, ReadingGrammar::Hold hold, std::vector<std::vector<int>> deadEnds = {},
                   std::pair<int, int> window = {0, std::numeric_limits<int>::max()},
                   std::vector<int> sentenceStarts = {})
        : m_expected(expected), m_hold(hold), m_deadEnds(std::move(deadEnds)), m_window(window),
          m_sentenceStarts(std::move(sentenceStarts))
    {
    }

    std::vector<int> shown(const QString& hypothesis);
    // What the latest hypothesis itself shows, without the words keepShown
    // keeps: where the decoder has the reader now.
    const std::vector<int>& ownShown() const { return m_own; }
    // Whether the latest hypothesis is one of the grammar's dead ends
    // (Graph::deadEnds): the decoder has lost every other way, and will hear
    // nothing of the reader until the utterance starts again.
    bool deadEnded() const;

private:
    std::vector<int> held(const QString& hypothesis);

    int m_expected;
    ReadingGrammar::Hold m_hold;
    std::vector<std::vector<int>> m_deadEnds;
    std::pair<int, int> m_window;
    std::vector<int> m_sentenceStarts;
    std::vector<int> m_latest;
    std::vector<int> m_before;
    std::vector<int> m_shown;
    std::vector<int> m_own;
};

} // namespace lisorel
