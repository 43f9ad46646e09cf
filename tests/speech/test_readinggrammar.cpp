// The grammar of what a reader can be saying around a place in the script.
#include "speech/readinggrammar.h"

#include "speech/pocketsphinxengine.h"
#include "speech/scriptlanguagemodel.h"
#include "support/testsupport.h"

#include <QSet>

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

// Six sentences of five words: positions 0-29, sentence k starting at 5k.
std::vector<QStringList> sixSentences()
{
    std::vector<QStringList> out;
    for (int k = 0; k < 6; ++k) {
        QStringList s;
        for (int i = 0; i < 5; ++i)
            s << QStringLiteral("m%1").arg(5 * k + i);
        out.push_back(s);
    }
    return out;
}

// The rows of a recording of the decoder's hypotheses (tests/data/speech),
// comments left out, each split at its spaces; none when the file is missing.
std::vector<QStringList> recordedRows(const QString& file)
{
    std::vector<QStringList> rows;
    const QString text = QString::fromUtf8(test::readFile(QStringLiteral(LISOREL_TEST_DATA "/speech/") + file));
    for (const QString& row : text.split(u'\n', Qt::SkipEmptyParts))
        if (!row.startsWith(u'#'))
            rows.push_back(row.split(u' '));
    return rows;
}

// An utterance as the engine starts one for a reader placed at `place`, its
// grammar's window 30 words behind and 60 ahead.
HeldHypotheses utteranceAt(int place, const ReadingGrammar::Hold& hold, std::vector<int> sentenceStarts = {})
{
    return HeldHypotheses(place, hold, {}, std::pair(std::max(0, place - 30), place + 60), std::move(sentenceStarts));
}

// Whether the grammar can say these positions from its start, in this order,
// with nothing but null arcs between them (garbage words left out), and end.
bool says(const ReadingGrammar::Graph& g, const std::vector<int>& positions)
{
    auto closure = [&](QSet<int> states) {
        bool grew = true;
        while (grew) {
            grew = false;
            for (const auto& a : g.arcs)
                if (a.position < 0 && a.phone.isEmpty() && states.contains(a.from) && !states.contains(a.to)) {
                    states.insert(a.to);
                    grew = true;
                }
        }
        return states;
    };
    QSet<int> at = closure({g.start});
    for (int p : positions) {
        QSet<int> next;
        for (const auto& a : g.arcs)
            if (a.position == p && at.contains(a.from))
                next.insert(a.to);
        at = closure(next);
        if (at.isEmpty())
            return false;
    }
    return at.contains(g.final);
}

TEST(ReadingGrammar, FromAPlaceItHearsTheWaysOnAReaderTakesAndNoOther)
{
    const ReadingGrammar grammar(sixSentences());
    ASSERT_EQ(grammar.positions(), 30);
    const ReadingGrammar::Graph g = grammar.around(12, 4, 8); // window 8-20
    EXPECT_EQ(g.firstPosition, 8);
    EXPECT_EQ(g.endPosition, 20);
    const struct {
        const char* what;
        std::vector<int> said;
        bool heard;
    } cases[] = {
        {"the next words", {12, 13, 14, 15, 16}, true},
        {"one word skipped", {12, 14, 15}, true},
        {"two words skipped", {12, 15, 16}, true},
        {"three words skipped", {15, 19}, false},
        {"back to the start of the sentence", {12, 13, 10, 11, 12}, true},
        {"at a sentence's start, back to the one just read", {12, 13, 14, 10, 11}, true},
        {"on to the next sentence's start", {15, 16, 17}, true},
        {"a sentence start behind, in the window", {10, 11}, true},
        {"a sentence start far ahead, its first words", {25, 26, 27, 28}, true},
        {"a sentence start far behind", {0, 1, 2, 3}, true},
        {"the middle of a sentence far ahead", {27, 28}, false},
        {"a word of the sentence before, after a few", {12, 13, 9}, false},
        {"beyond the window's end", {15, 16, 17, 18, 19, 20}, false},
        {"nothing but garbage", {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(says(g, c.said), c.heard) << c.what;

    // Escapes out of the window lead only to the end; a reader heard reading
    // on has none.
    EXPECT_EQ(g.deadEnds, (std::vector<std::vector<int>>{{0, 1, 2, 3}, {5, 6, 7, 8}, {25, 26, 27, 28}}));
    const ReadingGrammar::Graph readingOn = grammar.around(12, 4, 8, false);
    EXPECT_TRUE(readingOn.deadEnds.empty());
    for (const auto& c : cases) {
        const bool far = std::string_view(c.what).find(" far ") != std::string_view::npos;
        EXPECT_EQ(says(readingOn, c.said), c.heard && !far) << c.what << ", reading on";
    }

    // A reader lost to the grammar may be anywhere in its window, in the
    // middle of a sentence too, and still nowhere out of it but its escapes.
    const ReadingGrammar::Graph lost = grammar.around(12, 4, 8, true, ReadingGrammar::Weights(), true);
    for (const auto& c : cases)
        EXPECT_EQ(says(lost, c.said), c.heard) << c.what << ", lost";
    for (const std::vector<int>& midSentence : {std::vector<int>{18, 19}, std::vector<int>{9, 10, 11}}) {
        EXPECT_TRUE(says(lost, midSentence)) << midSentence.front();
        EXPECT_FALSE(says(g, midSentence)) << midSentence.front();
    }
    EXPECT_FALSE(says(lost, {21, 22}));

    // Every place has its loop of one-phone words, entered and left by null arcs.
    int loops = 0;
    for (const auto& a : g.arcs)
        loops += !a.phone.isEmpty() && a.from == a.to;
    EXPECT_EQ(loops, int(ReadingGrammar::garbagePhones().size()) * (20 - 8 + 1));
}

TEST(ReadingGrammar, AHypothesisNamesPositionsAndAJumpShowsOnlyOnItsRunOfWordsInARow)
{
    EXPECT_EQ(ReadingGrammar::positionWord(12, QStringLiteral("aujourd'hui")), QStringLiteral("12#aujourd'hui"));
    EXPECT_EQ(ReadingGrammar::positionsOf(QStringLiteral("12#aujourd'hui +AA <sil> 13#nous 14#allons")),
              (std::vector<int>{12, 13, 14}));
    const ReadingGrammar::Hold atOnce{1, false};
    const ReadingGrammar::Hold held{2, true};
    const ReadingGrammar::Hold threeInARow{.skipRun = 2, .steadyJumps = true, .jumpRun = 3};
    const ReadingGrammar::Hold afterGarbage{.skipRun = 2, .steadyJumps = true, .afterGarbage = 3, .garbageRun = 4};
    const ReadingGrammar::Hold aside{.skipRun = 2,
                                     .steadyJumps = true,
                                     .jumpRun = 3,
                                     .startSkipRun = 3,
                                     .steadySkips = true,
                                     .garbageBreaks = true,
                                     .jumpLanding = true};
    const std::vector<int> starts = {0, 10, 20};
    const struct {
        std::vector<int> heard;
        int expected;
        ReadingGrammar::Hold hold;
        std::vector<int> before;
        std::vector<int> shown;
        std::vector<int> garbage = {}; // garbage words before each heard position
        std::vector<int> sentenceStarts = {};
    } cases[] = {
        {{10, 11, 12}, 10, atOnce, {}, {10, 11, 12}},
        {{10, 12, 13}, 10, atOnce, {}, {10, 12, 13}},
        {{10, 11, 40, 41, 42}, 10, atOnce, {}, {10, 11}},
        {{10, 11, 40, 41, 42, 43}, 10, atOnce, {}, {10, 11, 40, 41, 42, 43}},
        {{3, 4, 5, 6}, 30, atOnce, {}, {3, 4, 5, 6}},
        {{3, 4, 5}, 30, atOnce, {}, {}},
        {{40, 41, 42, 43, 12}, 10, atOnce, {}, {}},
        // A skip shows once a word follows it in a row, and holds the rest back
        // until 8 follow it; a jump shows once the hypothesis before had it too.
        {{10, 12, 13}, 10, held, {}, {10, 12, 13}},
        {{10, 12}, 10, held, {}, {10}},
        {{10, 12, 15, 16}, 10, held, {}, {10}},
        {{1, 2, 4, 17, 18, 19, 20, 21, 22, 23}, 0, held, {1, 2, 4, 17, 18, 19, 20, 21, 22}, {1, 2}},
        {{1, 2, 4, 17, 18, 19, 20, 21, 22, 23, 24},
         0,
         held,
         {1, 2, 4, 17, 18, 19, 20, 21, 22, 23},
         {1, 2, 17, 18, 19, 20, 21, 22, 23, 24}},
        {{10, 10, 11}, 10, held, {}, {10, 10, 11}},
        {{10, 11, 40, 41, 42, 43}, 10, held, {10, 11, 40, 41, 42}, {10, 11}},
        {{10, 11, 40, 41, 42, 43, 44}, 10, held, {10, 11, 40, 41, 42, 43}, {10, 11, 40, 41, 42, 43, 44}},
        {{10, 11, 40, 41, 42, 43}, 10, held, {10, 11, 30, 40, 41, 42, 43}, {10, 11}},
        // A jump may show on 3 in a row, the hypothesis before having them too.
        {{10, 11, 40, 41, 42, 43}, 10, threeInARow, {10, 11, 40, 41, 42}, {10, 11, 40, 41, 42, 43}},
        {{10, 11, 40, 41, 42}, 10, threeInARow, {10, 11, 40, 41}, {10, 11}},
        {{10, 11, 40, 41}, 10, threeInARow, {10, 11, 40, 41, 42}, {10, 11}},
        // After 3 garbage words even the next word waits for 4 in a row; fewer hold nothing.
        {{10, 11, 12}, 10, afterGarbage, {}, {10, 11, 12}, {0, 2, 0}},
        {{10, 11, 12}, 10, afterGarbage, {}, {10}, {0, 3, 0}},
        {{10, 11, 12, 13, 14}, 10, afterGarbage, {}, {10, 11, 12, 13, 14}, {1, 3, 0, 0, 0}},
        {{10, 11, 13, 14, 15}, 10, afterGarbage, {}, {10}, {0, 3, 0, 0, 0}},
        {{10, 11, 12}, 10, afterGarbage, {}, {}, {5, 0, 0}},
        {{10, 11, 13, 14, 15, 16, 17, 18, 19, 20},
         10,
         afterGarbage,
         {},
         {10, 13, 14, 15, 16, 17, 18, 19, 20},
         {0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A skip of a sentence's first words waits for 3 in a row, others for 2;
        {{12, 13}, 10, aside, {12, 13}, {}, {}, starts},
        {{12, 13, 14}, 10, aside, {12, 13, 14}, {12, 13, 14}, {}, starts},
        {{13, 14}, 11, aside, {13, 14}, {13, 14}, {}, starts},
        // the run must be in the hypothesis before too, and garbage breaks it;
        {{13, 14}, 11, aside, {13}, {}, {}, starts},
        {{13, 14}, 11, aside, {13, 14}, {}, {0, 2}, starts},
        // a jump's too, forward, not back: the reader reading a passage again.
        {{10, 20, 21, 22}, 10, aside, {10, 20, 21, 22}, {10}, {0, 0, 1, 0}, starts},
        {{3, 4, 5}, 10, aside, {3, 4, 5}, {3, 4, 5}, {0, 1, 0}, starts},
        // A jump's run starts where it lands; a word landed on between two of
        // the reader's own is left out.
        {{20, 22, 23, 24}, 10, aside, {20, 22, 23, 24}, {}, {}, starts},
        {{20, 22, 23, 24}, 10, threeInARow, {20, 22, 23, 24}, {20, 22, 23, 24}, {}, starts},
        {{4, 10, 11, 12}, 10, aside, {4, 10, 11, 12}, {10, 11, 12}, {}, starts},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadingGrammar::shown(c.heard, c.expected, c.hold, c.before, c.garbage, c.sentenceStarts), c.shown)
            << "expected at " << c.expected << ", " << c.heard.size() << " heard";
    std::vector<int> garbage;
    EXPECT_EQ(ReadingGrammar::positionsOf(QStringLiteral("+AA 3#a 4#b +K <sil> +S +Z 5#c"), &garbage),
              (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(garbage, (std::vector<int>{1, 0, 3}));
}

// Asides as the decoder heard them through the grammar (tests/data/speech):
// script words among garbage, skips and escapes. What the engine shows of
// them must not move the line, and the reader's return to the text must. The
// espeak-ng aside ends in "et on reprend", heard as the next paragraph's
// "nous arrêtons dans" as a reader's return would be: those 3 words show. The
// fr-CA aside is heard once as a sentence far behind, out of the grammar's
// window: an escape, which must not show however steady. With the model
// adapted to French, another espeak-ng aside begins as the next sentence's
// third and fourth words (its first two skipped), and the first one above is
// heard as a sentence 19 words on, a word short of its run: neither moves the
// line.
TEST(ReadingGrammar, AnAsideHeardAsScriptWordsHoldsTheLineAndTheReturnMovesIt)
{
    const struct {
        const char* file;
        int mostMoved; // words the shown words may move on during the aside
        int reached;   // where they lead at the end, the reader back on the script
    } cases[] = {{"aside-espeak-fr.txt", 4, 150},
                 {"aside-fr-ca.txt", 2, 263},
                 {"aside-onset-espeak-fr-be.txt", 0, 142},
                 {"aside-jump-espeak-fr.txt", 0, 141}};
    const ReadingGrammar::Hold hold = PocketSphinxEngine::Settings{}.hold;
    for (const auto& c : cases) {
        const std::vector<QStringList> rows = recordedRows(QString::fromLatin1(c.file));
        ASSERT_FALSE(rows.empty()) << c.file;
        std::optional<HeldHypotheses> utterance;
        std::vector<int> sentenceStarts;
        int place = 0;
        int line = place; // where the shown words lead
        std::optional<int> asideFrom;
        int moved = 0;
        for (const QStringList& parts : rows) {
            if (parts[0] == QStringLiteral("sentences")) {
                for (const QString& start : parts.mid(1))
                    sentenceStarts.push_back(start.toInt());
                continue;
            }
            if (parts[0] == QStringLiteral("utterance")) {
                line = place = parts[1].toInt();
                utterance.emplace(utteranceAt(place, hold, sentenceStarts));
                continue;
            }
            ASSERT_TRUE(utterance && parts.size() >= 2) << parts.join(u' ').toStdString();
            const std::vector<int> shown = utterance->shown(parts.mid(2).join(u' '));
            if (parts[1] == QStringLiteral("aside") && !asideFrom)
                asideFrom = line;
            line = shown.empty() ? place : shown.back() + 1;
            if (parts[1] == QStringLiteral("aside"))
                moved = std::max(moved, std::abs(line - *asideFrom));
        }
        EXPECT_LE(moved, c.mostMoved) << c.file;
        EXPECT_GE(line, c.reached) << c.file;
    }
}

// A reader reading on through the telephone band, as the decoder heard them
// (tests/data/speech): it often takes its last words back and gives them again
// a moment later. The line must not go back with it, and must go on to where
// the reader got.
TEST(ReadingGrammar, WordsTheDecoderTakesBackStayShownWhileTheReaderReadsOn)
{
    // What stays, and where the decoder itself has the reader (the grammar
    // goes on from there).
    {
        HeldHypotheses held(0, {.keepShown = true});
        using V = std::vector<int>;
        EXPECT_EQ(held.shown(QStringLiteral("0#a 1#b 2#c 3#d 4#e 5#f")), (V{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(held.shown(QStringLiteral("0#a 1#b 2#c 3#d +AA")), (V{0, 1, 2, 3, 4, 5})); // taken back
        EXPECT_EQ(held.ownShown(), (V{0, 1, 2, 3}));
        EXPECT_EQ(held.shown(QStringLiteral("0#a 1#b 2#c 4#e")), (V{0, 1, 2, 3, 4, 5})); // a word behind
        EXPECT_EQ(held.shown(QStringLiteral("0#a 1#b 2#c 3#d 4#e 5#f 6#g")), (V{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(held.shown(QStringLiteral("0#a 1#b 2#c 2#c")), (V{0, 1, 2, 2})); // well behind: the reader went back
    }

    const std::vector<QStringList> rows = recordedRows(QStringLiteral("retract-espeak-fr-be-8k.txt"));
    ASSERT_FALSE(rows.empty());
    const ReadingGrammar::Hold hold = PocketSphinxEngine::Settings{}.hold;
    std::optional<HeldHypotheses> utterance;
    int place = 0;
    int line = 0; // where the shown words lead
    QStringList wentBack;
    for (const QStringList& parts : rows) {
        if (parts[0] == QStringLiteral("utterance")) {
            line = place = parts[1].toInt();
            utterance.emplace(utteranceAt(place, hold));
            continue;
        }
        ASSERT_TRUE(utterance) << parts.join(u' ').toStdString();
        const std::vector<int> shown = utterance->shown(parts.mid(1).join(u' '));
        const int now = shown.empty() ? place : shown.back() + 1;
        if (now < line)
            wentBack << QStringLiteral("%1 (%2 → %3)").arg(parts[0]).arg(line).arg(now);
        line = now;
    }
    EXPECT_TRUE(wentBack.isEmpty()) << wentBack.join(u", ").toStdString();
    EXPECT_GE(line, 46);
}

// A reading's hypotheses as the decoder gave them (tests/data/speech): an
// escape out of the window misheard at an utterance's start, once kept by the
// decoder to its last word and once given up for the reader's words. The
// escape must never show, and the utterance must end as soon as the decoder
// is left with nothing but it, so that it hears the reader again.
TEST(ReadingGrammar, AnEscapeTheDecoderIsLeftInEndsTheUtteranceAndNeverShows)
{
    const QString script = QString::fromUtf8(test::readFile(QStringLiteral(LISOREL_TEST_DATA "/speech/lecture.txt")));
    const QString text = QString::fromUtf8(test::readFile(QStringLiteral(LISOREL_TEST_DATA "/speech/deadend-espeak-fr.txt")));
    ASSERT_FALSE(script.isEmpty() || text.isEmpty());
    const ReadingGrammar grammar(textSentences(script));
    ASSERT_EQ(grammar.word(45), QStringLiteral("il"));
    const ReadingGrammar::Hold hold = PocketSphinxEngine::Settings{}.hold;
    struct Utterance {
        int place = 0;
        std::optional<HeldHypotheses> held;
        QString endedAt; // the first hypothesis left at a dead end
        int line = 0;    // where the shown words lead
        int leastShown = 0;
    };
    std::vector<Utterance> utterances;
    for (const QString& row : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (row.startsWith(u'#'))
            continue;
        const QStringList parts = row.split(u' ');
        if (parts[0] == QStringLiteral("utterance")) {
            Utterance& u = utterances.emplace_back();
            u.line = u.leastShown = u.place = parts[1].toInt();
            const ReadingGrammar::Graph g = grammar.around(u.place);
            u.held.emplace(u.place, hold, g.deadEnds, std::pair(g.firstPosition, g.endPosition));
            continue;
        }
        ASSERT_FALSE(utterances.empty()) << row.toStdString();
        Utterance& u = utterances.back();
        const std::vector<int> shown = u.held->shown(parts.mid(1).join(u' '));
        for (int p : shown)
            u.leastShown = std::min(u.leastShown, p);
        u.line = shown.empty() ? u.place : shown.back() + 1;
        if (u.held->deadEnded() && u.endedAt.isEmpty())
            u.endedAt = parts[0];
    }
    ASSERT_EQ(utterances.size(), 2u);
    EXPECT_EQ(utterances[0].endedAt, QStringLiteral("36.08"));
    EXPECT_EQ(utterances[0].line, 104);
    EXPECT_TRUE(utterances[1].endedAt.isEmpty()) << utterances[1].endedAt.toStdString();
    EXPECT_EQ(utterances[1].line, 110);
    for (const Utterance& u : utterances)
        EXPECT_EQ(u.leastShown, u.place);
}

// A paragraph read again in one breath, as the decoder heard it through the
// telephone band (tests/data/speech): the line goes back with the reader and
// follows them through it. The utterance the engine then started for a reader
// it took for lost, with an entry to every position, heard the word two
// behind the reader's before the reader's own in a row: they must show at
// once, not after 8 more.
TEST(ReadingGrammar, AWordHeardBehindTheReaderDoesNotHoldBackTheirWordsThatFollow)
{
    const std::vector<QStringList> rows = recordedRows(QStringLiteral("reread-fr-ca-8k.txt"));
    ASSERT_FALSE(rows.empty());
    const ReadingGrammar::Hold hold = PocketSphinxEngine::Settings{}.hold;
    std::vector<std::vector<int>> shown; // each utterance's last
    std::optional<HeldHypotheses> held;
    for (const QStringList& parts : rows) {
        if (parts[0] == QStringLiteral("utterance")) {
            held.emplace(utteranceAt(parts[1].toInt(), hold, {171, 193}));
            shown.emplace_back();
            continue;
        }
        ASSERT_TRUE(held) << parts.join(u' ').toStdString();
        shown.back() = held->shown(parts.mid(1).join(u' '));
    }
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_FALSE(shown[0].empty());
    EXPECT_EQ(shown[0].front(), 171);
    EXPECT_GE(shown[0].back(), 184);
    EXPECT_EQ(shown[1], (std::vector<int>{186, 187, 188, 189, 190, 191, 192}));

    // The rule's cases: a word behind the reader left out once the next is
    // back where the reader was or on; one the next does not leave, held.
    using V = std::vector<int>;
    const struct {
        V heard;
        V shown;
    } cases[] = {
        {{8, 10, 11}, {10, 11}},
        {{8, 11, 12}, {11, 12}},
        {{8, 9, 10}, {8, 9, 10}}, // back two words and on: a reader saying them again
        {{8, 9}, {8, 9}},
        {{8, 8}, {}},
        {{8}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadingGrammar::shown(c.heard, 10, hold, c.heard), c.shown) << c.heard.size();
}
} // namespace
} // namespace lisorel
