/*
 * Checks how a script is cut into words at white space, and what each word records: its text, its
 * range in the script and its normal form. Punctuation standing alone counts as a word, and so
 * does an emoji. Counting without building the words must agree with the full cut, and the result
 * is also compared with a plain split by regular expression.
 */
#include "script/scriptword.h"
#include "textsamples.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::u8;

namespace {

QStringList texts(const std::vector<ScriptWord>& words)
{
    QStringList out;
    for (const auto& w : words)
        out << w.text;
    return out;
}

} // namespace

TEST(ScriptWord, Table)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    // The separators go beyond ASCII: no-break space, line and paragraph separators, the narrow
    // and ideographic spaces and U+0085. A run of them separates once, so text made of nothing
    // else gives no word at all.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\n\r\n\u00A0\u2029 ", {}},
        {"  Bonjour   le monde  ", {u8("Bonjour"), u8("le"), u8("monde")}},
        {"L’été, « déjà » peut-être", {u8("L’été,"), u8("«"), u8("déjà"), u8("»"), u8("peut-être")}},
        {"un\u00A0deux\u2028trois\u2029quatre\u202Fcinq\u3000six\u0085sept", {u8("un"), u8("deux"), u8("trois"), u8("quatre"), u8("cinq"), u8("six"), u8("sept")}},
        {"sans-espace", {u8("sans-espace")}},
        {"coupé\r\nen deux", {u8("coupé"), u8("en"), u8("deux")}},
        // A combining mark belongs to the cluster before it: after a space it is white space too.
        {"e\u0301t\u00E9 \u0301x", {u8("e\u0301t\u00E9"), u8("x")}},
        {"salut 👋🏽 toi 👨‍👩‍👧", {u8("salut"), u8("👋🏽"), u8("toi"), u8("👨‍👩‍👧")}},
    };
    for (const auto& c : cases) {
        const QString text = u8(c.text);
        const auto words = ScriptWord::tokenize(text);
        EXPECT_EQ(texts(words), c.words) << c.text;
        EXPECT_EQ(ScriptWord::count(text), qsizetype(c.words.size())) << c.text;
    }
}

TEST(ScriptWord, RangesPointIntoTheTextAndNormalize)
{
    const QString text = u8("  «Bonjour», dit-il 😀 — fin.");
    const auto words = ScriptWord::tokenize(text);
    ASSERT_EQ(words.size(), 5u);
    // Ends are exclusive, so a start greater than the previous end means at least one separator
    // between two words. Starting at -1 would let a first word at position 0 pass.
    int previousEnd = -1;
    for (const auto& w : words) {
        EXPECT_EQ(text.mid(w.start, w.length()), w.text);
        EXPECT_GT(w.start, previousEnd);
        previousEnd = w.end;
    }
    // Positions count UTF-16 units of the whole text, including the two leading spaces. «Bonjour»,
    // runs from 2 to 12, and its guillemets and comma are in the text but not in the normal form.
    EXPECT_EQ(words[0].start, 2);
    EXPECT_EQ(words[0].normalized, u8("bonjour"));
    EXPECT_EQ(words[1].normalized, u8("dit-il"));
    EXPECT_EQ(words[2].text, u8("😀"));
    // One character on screen, two UTF-16 units: a surrogate pair.
    EXPECT_EQ(words[2].length(), 2);
    EXPECT_TRUE(words[2].normalized.isEmpty());
    EXPECT_TRUE(words[3].normalized.isEmpty()); // the dash is a word without a normal form
    EXPECT_EQ(words[4].end, text.size());
}

TEST(ScriptWord, CountMatchesASplitOnWhiteSpace)
{
    const QString text = u8("Il était une fois,\u00A0dans un\tpays\n\nlointain… un « roi » 2024 ");
    // By default \s matches ASCII white space only, so the other separators used here are listed
    // by hand. The text ends in a space, which would leave an empty last part if empty parts were
    // not skipped.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\s\\x{0085}\\x{00A0}\\x{2028}\\x{2029}]+")),
                                         Qt::SkipEmptyParts);
    EXPECT_EQ(ScriptWord::tokenize(text).size(), size_t(parts.size()));
    EXPECT_EQ(texts(ScriptWord::tokenize(text)), parts);
}

TEST(ScriptWord, EditKeepsTheWordsBefore)
{
    const QString before = u8("un deux trois quatre");
    QString after = before;
    // Position 8 is where trois starts, and the inserted text is 8 units long. The words un and
    // deux stay equal, range included, while quatre moves from 14 to 22 with the same text.
    after.insert(8, u8("et demi "));
    const auto a = ScriptWord::tokenize(before);
    const auto b = ScriptWord::tokenize(after);
    EXPECT_EQ(a, ScriptWord::tokenize(before));
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[1], a[1]);
    EXPECT_EQ(b[5].text, a[3].text);
    EXPECT_EQ(b[5].start, a[3].start + 8);
}
