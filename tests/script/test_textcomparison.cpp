#include "script/textcomparison.h"
#include "textsamples.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::u8;

TEST(ChangedRange, Table)
{
    struct Case {
        const char* oldText;
        const char* newText;
        EditRange expected;
    };
    const std::vector<Case> cases = {
        {"abc", "abc", {3, 3, 3}},
        {"", "abc", {0, 0, 3}},
        {"abc", "", {0, 3, 0}},
        {"abc", "abcdef", {3, 3, 6}},
        {"aaa", "aa", {2, 3, 2}},
        {"le chat dort", "le chien dort", {5, 7, 8}},
        // U+1F600 and U+1F603 share their high surrogate: the range starts at it.
        {"a😀b", "a😃b", {1, 3, 3}},
        // U+1F600 (D83D DE00) and U+1F400 (D83D DC00)... share the high one; U+10000 vs U+1F400 share nothing.
        {"x\U0001F600", "x\U0001F603", {1, 3, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changedRange(u8(c.oldText), u8(c.newText)), c.expected) << c.oldText << " → " << c.newText;
}

TEST(ChangedRange, SharedLowSurrogateMovesBothEnds)
{
    // U+1F600 is D83D DE00, U+1FA00 is D83E DE00: same low surrogate.
    const QString oldText = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    const QString newText = QStringLiteral("a") + QString::fromUcs4(U"\U0001FA00") + QStringLiteral("b");
    EXPECT_EQ(changedRange(oldText, newText), (EditRange{1, 3, 3}));
}

TEST(WordDiff, InsertedWordAndLists)
{
    const std::vector<QString> a = {u8("un"), u8("deux"), u8("trois")};
    const std::vector<QString> b = {u8("un"), u8("deux"), u8("et"), u8("trois")};
    EXPECT_EQ(wordDiff(a, b), (EditRange{2, 2, 3}));
    EXPECT_EQ(wordDiff(a, a), (EditRange{3, 3, 3}));
    EXPECT_EQ(wordDiff(QStringList{u8("a"), u8("b")}, QStringList{u8("a"), u8("c")}), (EditRange{1, 2, 2}));
    // Composed and decomposed accents are the same word.
    const std::vector<QString> composed = {u8("un"), u8("été"), u8("chaud")};
    const std::vector<QString> decomposed = {u8("un"), u8("e\u0301te\u0301"), u8("chaud")};
    EXPECT_EQ(wordDiff(composed, decomposed), (EditRange{3, 3, 3}));
    EXPECT_EQ(wordDiff(QStringList{u8("été"), u8("x")}, QStringList{u8("e\u0301te\u0301"), u8("y")}), (EditRange{1, 2, 2}));
}

TEST(ThreeWayMerge, Cases)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    const AttributedText base = AttributedText::plain(u8("Bonjour à tous, bienvenue ici."));
    AttributedText localFormat = base;
    localFormat.setAttributes(0, 7, bold);
    AttributedText remoteText = base;
    remoteText.replace(26, 3, AttributedText::plain(u8("chez nous")));

    // Local changed only formatting: remote wins, the formatting goes.
    EXPECT_EQ(*threeWayMerge(base, localFormat, remoteText), remoteText);
    // Remote changed only formatting: local wins.
    EXPECT_EQ(*threeWayMerge(base, remoteText, localFormat), remoteText);

    // A local edit near the start and a remote edit near the end both stay, with local attributes.
    AttributedText local = base;
    local.replace(0, 7, AttributedText(u8("Salut"), bold));
    const auto merged = threeWayMerge(base, local, remoteText);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->string(), u8("Salut à tous, bienvenue chez nous."));
    EXPECT_TRUE(merged->attributesAt(0).font->bold);
    EXPECT_FALSE(merged->attributesAt(6).font->bold);
    // The same with the roles swapped.
    EXPECT_EQ(threeWayMerge(base, remoteText, local)->string(), merged->string());

    // Overlapping edits give nothing.
    AttributedText other = base;
    other.replace(3, 6, AttributedText::plain(u8("soir")));
    EXPECT_FALSE(threeWayMerge(base, local, other));

    // Two insertions at one offset: local first.
    AttributedText insLocal = base;
    insLocal.replace(7, 0, AttributedText::plain(u8(" L")));
    AttributedText insRemote = base;
    insRemote.replace(7, 0, AttributedText::plain(u8(" R")));
    EXPECT_EQ(threeWayMerge(base, insLocal, insRemote)->string(), u8("Bonjour L R à tous, bienvenue ici."));
}

TEST(ThreeWayMerge, CanonicalEquivalenceCountsAsUnchanged)
{
    const AttributedText base = AttributedText::plain(u8("un été"));
    const AttributedText decomposed = AttributedText::plain(u8("un e\u0301te\u0301"));
    const AttributedText remote = AttributedText::plain(u8("un été chaud"));
    EXPECT_EQ(*threeWayMerge(base, decomposed, remote), remote);
    EXPECT_EQ(*threeWayMerge(base, remote, decomposed), remote);
}

TEST(DurationTexts, Table)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, const char*>> approx = {
        {0, "—"}, {-3, "—"}, {inf, "—"}, {nan, "—"}, {0.4, "≈ 0 s"}, {44.6, "≈ 45 s"}, {59.4, "≈ 59 s"},
        {59.5, "≈ 1 min"}, {89, "≈ 1 min"}, {90, "≈ 2 min"}, {150, "≈ 3 min"}, {3600, "≈ 60 min"}, {1e300, "≈ 150000000000000 min"},
    };
    for (const auto& [s, text] : approx)
        EXPECT_EQ(approxDurationText(s), u8(text)) << s;
    const std::vector<std::pair<double, const char*>> clock = {
        {0, "00:00"}, {0.4, "00:00"}, {0.5, "00:01"}, {nan, "00:00"}, {-inf, "00:00"}, {65.4, "01:05"},
        {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}, {360000, "100:00:00"}, {1e300, "2500000000000:00:00"},
    };
    for (const auto& [s, text] : clock)
        EXPECT_EQ(minutesSecondsText(s), u8(text)) << s;
    EXPECT_EQ(readingTimeForWords(150), 60);
}

TEST(ChangeMapping, PositionsBeforeInsideAndAfterTheChange)
{
    // "abcdef" → "abXYZf": [2, 5) became [2, 5)... with a longer replacement [2, 6).
    const EditRange change{2, 5, 6};
    const std::vector<std::pair<int, int>> cases{{0, 0}, {1, 1}, {2, 6}, {4, 6}, {5, 6}, {6, 7}};
    for (const auto& [position, expected] : cases)
        EXPECT_EQ(mapThroughChange(position, change), expected) << position;
    // A deletion of [1, 3): everything after moves back by two.
    EXPECT_EQ(mapThroughChange(3, EditRange{1, 3, 1}), 1);
    EXPECT_EQ(mapThroughChange(2, EditRange{1, 3, 1}), 1);
    EXPECT_EQ(mapThroughChange(0, EditRange{1, 3, 1}), 0);
}
