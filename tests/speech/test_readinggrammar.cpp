// The grammar of what a reader can be saying around a place in the script.
#include "speech/readinggrammar.h"

#include <QSet>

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

    // Every place has its loop of one-phone words, entered and left by null arcs.
    int loops = 0;
    for (const auto& a : g.arcs)
        loops += !a.phone.isEmpty() && a.from == a.to;
    EXPECT_EQ(loops, int(ReadingGrammar::garbagePhones().size()) * (20 - 8 + 1));
}

TEST(ReadingGrammar, AHypothesisNamesPositionsAndAJumpShowsOnlyOnFourWordsInARow)
{
    EXPECT_EQ(ReadingGrammar::positionWord(12, QStringLiteral("aujourd'hui")), QStringLiteral("12#aujourd'hui"));
    EXPECT_EQ(ReadingGrammar::positionsOf(QStringLiteral("12#aujourd'hui +AA <sil> 13#nous 14#allons")),
              (std::vector<int>{12, 13, 14}));
    const struct {
        std::vector<int> heard;
        int expected;
        std::vector<int> shown;
    } cases[] = {
        {{10, 11, 12}, 10, {10, 11, 12}},     {{10, 12, 13}, 10, {10, 12, 13}},
        {{10, 11, 40, 41, 42}, 10, {10, 11}}, {{10, 11, 40, 41, 42, 43}, 10, {10, 11, 40, 41, 42, 43}},
        {{3, 4, 5, 6}, 30, {3, 4, 5, 6}},     {{3, 4, 5}, 30, {}},
        {{40, 41, 42, 43, 12}, 10, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadingGrammar::shown(c.heard, c.expected), c.shown) << "expected at " << c.expected;
}

} // namespace
} // namespace lisorel
