/*
 * Checks how a text is cut into words and sentences, and how a time track, a list of pairs of a
 * time and a word index, turns a note's times into a quotation. Tests build a DerushText from a
 * string and a track, then ask it for word indexes, times, sentences or ranges. The word found for
 * a time links the two sides, and -1 stands for no word. Further tests cover readText, which picks
 * the quotation that suits a note, the readers that drop malformed track entries, and the helpers
 * that count and cut characters.
 */
#include "derush/derushtext.h"
#include "derushsamples.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::makeNote;
using lisorel::test::u8;
using Kind = DerushNote::Kind;

namespace {

// "w0 w1 w2 ..." : n words in one sentence.
QString numberedWords(int n, const QString& separator = QStringLiteral(" "))
{
    QStringList words;
    for (int i = 0; i < n; ++i)
        words << QStringLiteral("w%1").arg(i);
    return words.join(separator);
}

struct SentenceRow {
    qsizetype first, last;
    const char* text;
};

void expectSentences(const DerushText& text, const std::vector<SentenceRow>& rows)
{
    // A failed ASSERT leaves only this helper, which keeps the loop from indexing past the shorter
    // list; the calling test goes on.
    ASSERT_EQ(text.sentences().size(), rows.size()) << text.text().toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& s = text.sentences()[i];
        // An id is the sentence's position counted from 0, and both word bounds are inclusive.
        EXPECT_EQ(s.id, int(i));
        EXPECT_EQ(s.firstWord, rows[i].first) << i;
        EXPECT_EQ(s.lastWord, rows[i].last) << i;
        EXPECT_EQ(s.text, u8(rows[i].text)) << i;
    }
}

} // namespace

TEST(DerushText, WordsAndSentences)
{
    const DerushText text(u8("Il pleut. Vraiment?» Non\nOui"), {});
    EXPECT_EQ(text.wordCount(), 5);
    expectSentences(text, {{0, 1, "Il pleut."}, {2, 2, "Vraiment?»"}, {3, 3, "Non"}, {4, 4, "Oui"}});

    // Marks standing alone between spaces count as words: "Puis « la fin »" is words 2 to 6. It
    // has no final mark, so the line break is what ends it.
    expectSentences(DerushText(u8("La (suite). Puis « la fin »\r\nencore  \t ici… et « là »! enfin"), {}),
                    {{0, 1, "La (suite)."}, {2, 6, "Puis « la fin »"}, {7, 8, "encore ici…"}, {9, 12, "et « là »!"},
                     {13, 13, "enfin"}});
    // A line break inside a sentence's own stretch never shows: white space is collapsed.
    expectSentences(DerushText(u8("  un\u00A0deux \"trois.\"  "), {}), {{0, 2, "un deux \"trois.\""}});
    // A lone carriage return does not end a sentence; a quote alone is no end.
    expectSentences(DerushText(u8("a\rb \" c"), {}), {{0, 3, "a b \" c"}});
    EXPECT_TRUE(DerushText(QString(), {}).sentences().empty());
}

TEST(DerushText, TrackLookUps)
{
    const DerushText text(numberedWords(12), {{0, 0}, {2, 5}, {4.5, 9}});
    struct Case {
        double t;
        qsizetype word;
    };
    // The last entry at or before the time wins: 1.9 still gives word 0, 2 gives word 5, and a
    // time before the first entry gives -1.
    for (const Case c : {Case{1.9, 0}, Case{2, 5}, Case{10, 9}, Case{-1, -1}, Case{0, 0}, Case{4.49, 5}})
        EXPECT_EQ(text.wordIndex(c.t), c.word) << c.t;
    // The way back takes the first entry whose word is at or after the one asked for. Word 3 lies
    // between words 0 and 5, so it gets the 2.0 of word 5; no entry reaches word 10, so it has no
    // time.
    EXPECT_EQ(text.time(3), 2.0);
    EXPECT_EQ(text.time(9), 4.5);
    EXPECT_EQ(text.time(0), 0.0);
    EXPECT_FALSE(text.time(10));
    EXPECT_EQ(text.sentence(11)->id, 0);
    EXPECT_EQ(text.sentence(12), nullptr);
    EXPECT_EQ(text.sentence(-1), nullptr);
    EXPECT_EQ(text.sentenceIdAt(3), 0);
    EXPECT_FALSE(text.sentenceIdAt(-0.5));

    const DerushText untracked(numberedWords(5), {});
    for (double t : {-1.0, 0.0, 100.0})
        EXPECT_EQ(untracked.wordIndex(t), -1);
    EXPECT_EQ(untracked.sentenceText(1), "");
    EXPECT_EQ(untracked.rangeReadText(0, 5), "");
    // A track word beyond the text (a text edited after the take) quotes nothing.
    EXPECT_EQ(DerushText(numberedWords(3), {{0, 7}}).sentenceText(1), "");
}

TEST(DerushText, ATrackStoredOutOfOrderIsReadInTimeOrder)
{
    const QString words = QStringLiteral("Un deux. Trois quatre cinq. Six sept huit neuf. Dix onze.");
    const TimeTrack inOrder = {{0, 0}, {1, 2}, {2, 5}, {3, 9}, {4, 10}};
    const TimeTrack shuffled = {{3, 9}, {0, 0}, {4, 10}, {2, 5}, {1, 2}};
    const DerushText expected(words, inOrder);
    const DerushText text(words, shuffled);
    EXPECT_EQ(text.track(), shuffled); // kept as stored
    for (double t : {-1.0, 0.0, 0.5, 1.0, 2.5, 3.0, 3.9, 4.0, 9.0}) {
        EXPECT_EQ(text.wordIndex(t), expected.wordIndex(t)) << t;
        EXPECT_EQ(text.sentenceText(t), expected.sentenceText(t)) << t;
        EXPECT_EQ(text.rangeReadText(t, t + 2), expected.rangeReadText(t, t + 2)) << t;
    }
    // The text has words 0 to 10, so 11 also compares the answer just past the end.
    for (qsizetype w = 0; w <= 11; ++w)
        EXPECT_EQ(text.time(w), expected.time(w)) << w;
    // Entries at one time keep their stored order.
    EXPECT_EQ(DerushText(words, {{2, 5}, {1, 3}, {1, 2}}).wordIndex(1.5), 2);
}

TEST(DerushText, SentenceQuotationIsCutAt160Characters)
{
    // Sentences of n characters, each an "é" written with a combining accent
    // (two UTF-16 units, one character).
    auto sentenceOf = [](int characters) {
        // Each tenth character is a plain space, so the 160-character sentence takes 304 UTF-16
        // units. A limit counted in units would already cut it.
        QString s;
        for (int i = 0; i < characters - 1; ++i)
            s += (i % 10 == 9) ? QStringLiteral(" ") : QStringLiteral("e\u0301");
        return s + QLatin1Char('.');
    };
    const QString at160 = sentenceOf(160);
    EXPECT_EQ(DerushText(at160, {{0, 0}}).sentenceText(0), at160);
    // One character over the limit, 157 characters are kept and the ellipsis makes 158.
    const QString quoted = DerushText(sentenceOf(161), {{0, 0}}).sentenceText(0);
    EXPECT_EQ(characterCount(quoted), 158);
    EXPECT_TRUE(quoted.endsWith(u8("…")));
    EXPECT_EQ(quoted.chopped(1), firstCharacters(sentenceOf(161), 157));
}

TEST(DerushText, RangeQuotation)
{
    const DerushText text(numberedWords(20, QStringLiteral(" \t\n ")), {{0, 4}, {1, 9}, {2, -1}});
    // With i and j the words found for the two times, a range going forward reads words i + 1 to
    // j. When j is not after i, it reads j to i + 1 instead, and j = -1 gives nothing.
    EXPECT_EQ(text.rangeReadText(0, 1), "w5 w6 w7 w8 w9");     // i = 4, j = 9
    EXPECT_EQ(text.rangeReadText(1, 0), "w4 w5 w6 w7 w8 w9 w10"); // reversed: from j to i + 1
    EXPECT_EQ(text.rangeReadText(0, 0.5), "w4 w5");            // i = j = 4
    EXPECT_EQ(text.rangeReadText(0, -1), "");                  // j = -1
    EXPECT_EQ(text.rangeReadText(-1, 0), "w0 w1 w2 w3 w4");    // i = -1
    EXPECT_EQ(text.rangeReadText(1, 2.5), "");                 // j = -1 from the track
    EXPECT_EQ(text.rangeReadText(2.5, 1), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9"); // i = -1
    const DerushText beyond(numberedWords(3), {{0, 1}, {1, 40}});
    EXPECT_EQ(beyond.rangeReadText(0, 1), "w2"); // clamped to the last word

    // Beyond 200 characters: 98, " … ", 98, trimmed at the cut.
    QStringList words;
    for (int i = 0; i < 50; ++i)
        words << QStringLiteral("mot%1").arg(i, 2, 10, QLatin1Char('0')); // 5 characters each, 6 with the space
    const DerushText longText(words.join(' '), {{0, 0}, {1, 49}});
    // Word 0 is left out because the range starts after it; the other 49 words make 49 × 6 - 1 =
    // 293 characters.
    const QString whole = words.mid(1).join(' ');
    ASSERT_GT(whole.size(), 200);
    const QString cut = longText.rangeReadText(0, 1);
    EXPECT_EQ(cut, whole.left(98).trimmed() + u8(" … ") + whole.right(98).trimmed());
    EXPECT_LE(characterCount(cut), 98 + 3 + 98);
    // 33 words make 197 characters and " mo" brings them to 200, the longest range still quoted
    // whole. After the leading "x", "mo" is word 34, where the track ends.
    const QString exact = words.mid(1, 33).join(' ') + QStringLiteral(" mo");
    ASSERT_EQ(exact.size(), 200);
    const DerushText at200(QStringLiteral("x ") + exact, {{0, 0}, {1, 34}});
    EXPECT_EQ(at200.rangeReadText(0, 1), exact);
}

TEST(DerushText, ReadTextChoosesByNote)
{
    auto text = std::make_shared<const DerushText>(u8("Bonjour à tous. Et puis voilà la suite."), TimeTrack{{0, 0}, {1, 3}, {2, 5}});
    const auto lookups = ReadTextLookups::of(text);
    EXPECT_EQ(readText(makeNote(Kind::generale, std::nullopt), lookups), "");
    // Time 0.5 falls on word 0 and 2 on word 5, so the passage quotes words 1 to 5. Without an end
    // time a coupe quotes its whole sentence, and a note does so even when it has an end.
    EXPECT_EQ(readText(makeNote(Kind::coupe, 0.5, 2), lookups), u8("à tous. Et puis voilà"));
    EXPECT_EQ(readText(makeNote(Kind::coupe, 0.5), lookups), u8("Bonjour à tous."));
    EXPECT_EQ(readText(makeNote(Kind::note, 1.5, 2), lookups), u8("Et puis voilà la suite."));
    const auto none = ReadTextLookups::of(nullptr);
    EXPECT_EQ(readText(makeNote(Kind::note, 1.5), none), "");
    EXPECT_EQ(readText(makeNote(Kind::coupe, 0.5, 2), none), "");
}

TEST(DerushText, MalformedTrackEntriesAreSkipped)
{
    const QJsonArray array = QJsonDocument::fromJson(
        R"([[0,0],[1],[1.5,"3"],"x",[2,2.5],[2.5,4,9],[3,-1],[null,2],[4,6]])").array();
    // An entry needs a number and a whole-number word; further elements are ignored, and -1 is
    // kept as a word.
    EXPECT_EQ(trackFromJson(array), (TimeTrack{{0, 0}, {2.5, 4}, {3, -1}, {4, 6}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(trackFromPairs({{0, 0}, {1, 1.5}, {nan, 2}, {2, 1e300}, {3, 3}}), (TimeTrack{{0, 0}, {3, 3}}));
}

TEST(DerushText, CharacterCutsKeepClusters)
{
    const QString flags = u8("🇫🇷🇧🇪🇨🇭");
    // Each flag is two code points and four UTF-16 units but counts as one character, so a cut
    // must not fall inside it.
    EXPECT_EQ(characterCount(flags), 3);
    EXPECT_EQ(firstCharacters(flags, 2), u8("🇫🇷🇧🇪"));
    EXPECT_EQ(lastCharacters(flags, 1), u8("🇨🇭"));
    EXPECT_EQ(firstCharacters(flags, 9), flags);
    EXPECT_EQ(collapseWhiteSpace(u8(" \t a \n\u2028 b\u00A0c  ")), "a b c");
}
