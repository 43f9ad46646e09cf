/*
 * A script document is tested here as a plain value: its defaults, its identity as text, its
 * equality, the ranges of its reading settings and its reading time. The tests set fields directly
 * on a document from make() and look at what the methods derive from them. Reading time goes
 * through the stored RTF, so texts are first encoded with rtfData(). The last test covers the hash
 * of a script's text, which must not depend on the kind of line break or on outer white space.
 */
#include "script/rtf.h"
#include "script/scriptdocument.h"
#include "script/sharedscript.h"
#include "textsamples.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::u8;

TEST(ScriptDocument, NewDocumentAndIdentity)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    ScriptDocument d = ScriptDocument::make(u8("Essai"), now);
    EXPECT_FALSE(d.id.isNull());
    EXPECT_EQ(d.title, u8("Essai"));
    EXPECT_TRUE(d.rtfData.isEmpty());
    EXPECT_EQ(d.createdAt, now);
    EXPECT_EQ(d.modifiedAt, now);
    EXPECT_EQ(d.speed, 50);
    EXPECT_EQ(d.fontSize, 64);
    EXPECT_EQ(d.columnWidth, 700);
    EXPECT_EQ(d.cursorRatio, 0.22);
    EXPECT_FALSE(d.sharedFrom || d.shareDoc);

    // With no shareDoc the identity is the document's own id in upper case, 36 characters being 32
    // digits and 4 hyphens, so without braces. Once shareDoc is set, it takes precedence.
    const QString idText = d.sharedIdentity();
    EXPECT_EQ(idText, idText.toUpper());
    EXPECT_EQ(idText.size(), 36);
    EXPECT_EQ(uuidFromText(idText), d.id);
    EXPECT_EQ(uuidFromText(idText.toLower()), d.id);
    EXPECT_TRUE(uuidFromText(u8("pas un uuid")).isNull());
    d.shareDoc = u8("AUTRE");
    EXPECT_EQ(d.sharedIdentity(), u8("AUTRE"));
}

TEST(ScriptDocument, Equality)
{
    const ScriptDocument a = ScriptDocument::make(u8("A"), QDateTime::currentDateTimeUtc());
    ScriptDocument b = a;
    EXPECT_EQ(a, b);
    b.sharedFrom = QString();
    EXPECT_NE(a, b); // absent and empty differ
    b = a;
    b.rtfData = "x";
    EXPECT_NE(a, b);
    b = a;
    b.speed = std::numeric_limits<double>::quiet_NaN();
    // A copy agrees in every field, so the NaN speed is the sole reason the two can differ.
    ScriptDocument c = b;
    EXPECT_NE(b, c); // a NaN setting is never equal
}

TEST(ScriptDocument, ReadingSettingsAreBroughtIntoTheirRanges)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double speed, fontSize, columnWidth, cursorRatio; // as read
        double inSpeed, inFontSize, inColumnWidth, inCursorRatio;
    };
    // The second and third rows hold the limits themselves, which must come back unchanged.
    // Infinities go to the nearest limit, but NaN compares false with both limits and would slip
    // through a plain clamp, so it gets the value a new document has.
    const std::vector<Case> cases = {
        {80, 48, 600, 0.3, 80, 48, 600, 0.3},
        {5, 8, 300, 0.08, 5, 8, 300, 0.08},
        {400, 140, 1600, 0.6, 400, 140, 1600, 0.6},
        {0, 0, 0, 0, 5, 8, 300, 0.08},
        {1e300, 9.2e15, inf, 1.5, 400, 140, 1600, 0.6},
        {-1, -inf, -700, -0.2, 5, 8, 300, 0.08},
        {nan, nan, nan, nan, 50, 64, 700, 0.22},
    };
    for (const Case& c : cases) {
        ScriptDocument d = ScriptDocument::make(u8("A"), QDateTime::currentDateTimeUtc());
        d.speed = c.speed;
        d.fontSize = c.fontSize;
        d.columnWidth = c.columnWidth;
        d.cursorRatio = c.cursorRatio;
        const ScriptDocument in = d.withSettingsInRange();
        EXPECT_EQ(in.speed, c.inSpeed) << c.speed;
        EXPECT_EQ(in.fontSize, c.inFontSize) << c.fontSize;
        EXPECT_EQ(in.columnWidth, c.inColumnWidth) << c.columnWidth;
        EXPECT_EQ(in.cursorRatio, c.inCursorRatio) << c.cursorRatio;
        EXPECT_EQ(in.id, d.id);
        EXPECT_EQ(in.title, d.title);
    }
}

TEST(ScriptDocument, ReadingTime)
{
    ScriptDocument d = ScriptDocument::make(u8("A"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(d.readingTime(), 0);
    // White space alone holds no words, and the no-break space counts as white space here.
    d.rtfData = rtfData(AttributedText::plain(u8(" \n\t\u00A0")));
    EXPECT_EQ(d.readingTime(), 0);
    QString words;
    // Every tenth word is followed by a line break and the others by a no-break space, so both
    // must separate words. The 150 words give 60 seconds.
    for (int i = 0; i < 150; ++i)
        words += (i % 10 == 0 ? u8("mot\n") : u8("mot\u00A0"));
    d.rtfData = rtfData(AttributedText::plain(words));
    EXPECT_DOUBLE_EQ(d.readingTime(), 60);
}

TEST(ScriptHash, NormalisesLineBreaksAndOuterWhiteSpace)
{
    const QString reference = scriptHash(u8("a\nb\nc\nd"));
    EXPECT_EQ(reference.size(), 64);
    EXPECT_EQ(reference, reference.toLower());
    // Each kind of break becomes "\n" and the outer white space goes, leaving "a\nb\nc\nd". The
    // blank line in the next check is inside the text, so it still counts.
    EXPECT_EQ(scriptHash(u8(" \t a\r\nb\rc\u2028d\u2029\n\u00A0")), reference);
    EXPECT_NE(scriptHash(u8("a\nb\nc\n\nd")), reference);
    // SHA-256 of "abc".
    EXPECT_EQ(scriptHash(u8("abc")), u8("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
