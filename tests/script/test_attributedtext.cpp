/*
 * Attributed text is written into a QTextDocument and read back here, and the result must equal
 * the original in both characters and runs. Other tests convert attributes to Qt character formats
 * and back, edit a document through a cursor to see the edits return, and read a document filled
 * from HTML. The last group works on runs without a document: appending, resizing, replacing and
 * changing copies. Where layout is tested the order of calls matters, since asking a document for
 * its size makes Qt finish laying it out.
 */
#include "script/attributedtext.h"
#include "textsamples.h"

#include <QFontDatabase>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace lisorel;
using lisorel::test::u8;

namespace {

// The document is local and starts empty, so whatever comes back has travelled through Qt's own
// blocks and formats and nothing else.
AttributedText throughDocument(const AttributedText& text)
{
    QTextDocument document;
    text.writeTo(document);
    return AttributedText::fromDocument(document);
}

} // namespace

TEST(AttributedText, DocumentRoundTripKeepsEverything)
{
    const AttributedText sample = lisorel::test::richSample();
    const AttributedText back = throughDocument(sample);
    EXPECT_EQ(back.string(), sample.string());
    // The counts have to agree before the loop starts, because one index walks both run lists and
    // a shorter list would be read past its end.
    ASSERT_EQ(back.runs().size(), sample.runs().size());
    for (size_t i = 0; i < sample.runs().size(); ++i)
        EXPECT_TRUE(back.runs()[i] == sample.runs()[i]) << "run " << i;
}

TEST(AttributedText, DocumentRoundTripOfOddTexts)
{
    TextAttributes a = AttributedText::defaultAttributes();
    // Qt cuts a document into blocks at paragraph breaks, so the empty text, a lone break and a
    // trailing break are the cases where a block is easily gained or lost.
    const QStringList texts = {QString(), u8("\n"), u8("\n\n"), u8("a\r\nb\rc\u2029d"), u8("fin\n"),
                               u8("\u00A0\u00A0espaces\u00A0insécables\u00A0")};
    for (const QString& s : texts) {
        const AttributedText t(s, a);
        // The comparison is with the constructed text, not with the raw string, so this test does
        // not say what "\r\n", "\r" or U+2029 turn into, just that a second trip changes nothing.
        EXPECT_TRUE(throughDocument(t) == t) << s.toStdString();
    }
}

TEST(AttributedText, DocumentKeepsNoBreakSpacesAndMapsTheSystemFont)
{
    const AttributedText t = AttributedText::plain(u8("Oui\u00A0!"));
    QTextDocument document;
    t.writeTo(document);
    // Position 3 is the character after the three letters of "Oui". It is read straight from the
    // document because toPlainText() would turn a no-break space into an ordinary one.
    EXPECT_EQ(document.characterAt(3), QChar(0xA0));
    const QTextCharFormat f = document.begin().begin().fragment().charFormat();
    EXPECT_EQ(f.fontPointSize(), 24);
    // The name of the system family depends on the machine, so the check is simply that some
    // family was written into the format.
    EXPECT_FALSE(f.fontFamilies().toStringList().value(0).isEmpty());
}

// A whole text put into a document that is being laid out is laid out once, from
// the top and a piece at a time, never redone paragraph by paragraph against the
// old lines at once (which grows with the square of the paragraphs).
TEST(AttributedText, AWholeTextIsLaidOutFromTheTopInPieces)
{
    // Each line ends in a break, so the document closes with an empty block. Once laid out, even
    // an empty block has one line, which is why a count of 0 further down shows that the layout
    // has not got that far.
    QString many;
    for (int i = 0; i < 4000; ++i)
        many += QStringLiteral("Une ligne du texte, la %1.\n").arg(i);
    const AttributedText text = AttributedText::plain(many);
    // A document that never held another text gives the height to expect; calling size() on it
    // forces the layout to its end.
    QTextDocument fresh;
    fresh.setTextWidth(500);
    text.writeTo(fresh);
    const double height = fresh.size().height();

    QTextDocument document;
    document.setTextWidth(500);
    AttributedText::plain(QStringLiteral("Ancien texte\nsur deux lignes")).writeTo(document);
    ASSERT_GT(document.size().height(), 0); // laid out: the layout follows every change from now on
    text.writeTo(document);
    EXPECT_EQ(document.pageSize().width(), 500);
    // Not laid out to its end yet: the layout goes on later, in steps.
    EXPECT_EQ(document.lastBlock().layout()->lineCount(), 0);
    // Asking for the size finishes the pending layout, so this has to come after the line count:
    // the other way round, the last block would already have its line.
    EXPECT_EQ(document.size().height(), height);
    EXPECT_TRUE(AttributedText::fromDocument(document) == text);
}

TEST(AttributedText, QtFormsOfTheAttributes)
{
    TextAttributes a;
    a.font = TextFont{QStringLiteral("DejaVu Serif"), 30, true, true};
    a.foreground = QColor(1, 2, 3);
    // The pen takes the absolute value, 3, yet reading the format back must give -3 again, so the
    // sign has to be carried in the format apart from the pen width.
    a.strokeWidth = -3;
    a.strokeColor = QColor(9, 8, 7);
    a.link = QStringLiteral("https://ex.org");
    const QTextCharFormat f = toCharFormat(a);
    EXPECT_EQ(f.textOutline().widthF(), 3);
    EXPECT_EQ(f.textOutline().color(), QColor(9, 8, 7));
    EXPECT_TRUE(f.isAnchor());
    EXPECT_EQ(f.anchorHref(), QStringLiteral("https://ex.org"));
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_EQ(f.fontPointSize(), 30);
    EXPECT_TRUE(attributesFromCharFormat(f) == a);
    const QFont system = qtFont(TextFont::system(40));
    EXPECT_EQ(system.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(system.pointSizeF(), 40);

    // A format written elsewhere with only an outline pen still reads as a stroke.
    QTextCharFormat foreign;
    foreign.setTextOutline(QPen(QColor(5, 5, 5), 2));
    EXPECT_EQ(attributesFromCharFormat(foreign).strokeWidth, 2);
    // An outline sets no font property, and such a format must read as having no font rather than
    // a default one.
    EXPECT_FALSE(attributesFromCharFormat(foreign).font);
}

TEST(AttributedText, EditsMadeInTheDocumentComeBack)
{
    const AttributedText t = lisorel::test::richSample();
    QTextDocument document;
    t.writeTo(document);
    QTextCursor cursor(&document);
    cursor.setPosition(0);
    // The selection covers characters 0 and 1. A character format changes just those, while a
    // block format applies to the whole paragraph, so position 3 keeps its 36 points and still
    // becomes justified.
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    QTextCharFormat bigger;
    bigger.setFontPointSize(50);
    cursor.mergeCharFormat(bigger);
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    cursor.mergeBlockFormat(justified);
    const AttributedText back = AttributedText::fromDocument(document);
    EXPECT_EQ(back.string(), t.string());
    EXPECT_EQ(back.attributesAt(0).font->pointSize, 50);
    // Merging a size alone must leave the family as it was.
    EXPECT_EQ(back.attributesAt(0).font->family, QStringLiteral("Liberation Serif"));
    EXPECT_EQ(back.attributesAt(3).font->pointSize, 36);
    EXPECT_EQ(back.attributesAt(3).paragraph->alignment, ParagraphStyle::Alignment::Justified);
    // A run without a font whose size was changed now has one.
    const int plainAt = int(t.string().indexOf(u8("Sans")));
    cursor.setPosition(plainAt);
    cursor.setPosition(plainAt + 4, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(bigger);
    const AttributedText again = AttributedText::fromDocument(document);
    // Confirms the starting condition on the untouched original: without it, the next checks could
    // pass on a run that had a font all along.
    EXPECT_FALSE(t.attributesAt(plainAt).font.has_value());
    ASSERT_TRUE(again.attributesAt(plainAt).font.has_value());
    // The merged format names no family, so the run must read as the system font at 50 points and
    // not as a font with some resolved family name.
    EXPECT_TRUE(again.attributesAt(plainAt).font->isSystem());
    EXPECT_EQ(again.attributesAt(plainAt).font->pointSize, 50);
}

TEST(AttributedText, ForeignDocumentFormats)
{
    QTextDocument document;
    document.setHtml(QStringLiteral("<p align=center><b>gras</b> <i>it</i> <a href='x:y'>l</a></p>"));
    const AttributedText t = AttributedText::fromDocument(document);
    // In this string the bold word starts at 0, the italic one at 5 and the link at 8, which are
    // the positions looked up below.
    EXPECT_EQ(t.string(), u8("gras it l"));
    EXPECT_TRUE(t.attributesAt(0).font->bold);
    EXPECT_TRUE(t.attributesAt(5).font->italic);
    EXPECT_EQ(t.attributesAt(8).link, QStringLiteral("x:y"));
    EXPECT_EQ(t.attributesAt(0).paragraph->alignment, ParagraphStyle::Alignment::Center);
}

TEST(AttributedText, AppendMergesOnlyEqualNeighbours)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    AttributedText t = AttributedText::plain(u8("ab"));
    t.append(AttributedText::plain(u8("cd")));
    t.append(u8("ef"), bold);
    t.appendPiece(u8("gh"), bold);
    // An empty piece must add no run, even though its attributes differ from those of the last
    // run. What remains is "abcd" in one run from 0 and "efgh" in another from 4.
    t.appendPiece(QString(), AttributedText::defaultAttributes());
    ASSERT_EQ(t.runs().size(), 2u);
    EXPECT_EQ(t.runs()[0].length, 4);
    EXPECT_EQ(t.runs()[1].start, 4);
    EXPECT_EQ(t.runs()[1].length, 4);
}

TEST(AttributedText, ResizedFontRuns)
{
    AttributedText target(QStringLiteral("abcd"), AttributedText::defaultAttributes());
    // The given font is laid over characters 0 and 1 with its size 18 replaced by 48, keeping
    // family and bold. With no font, as on the next line, the run gets the system font at 48.
    resizeFontRun(TextFont{QStringLiteral("Serif"), 18, true, false}, 0, 2, 48, target);
    resizeFontRun(std::nullopt, 2, 2, 48, target);
    EXPECT_EQ(target.attributesAt(0).font, (TextFont{QStringLiteral("Serif"), 48, true, false}));
    EXPECT_EQ(target.attributesAt(3).font, TextFont::system(48));
}

// A replacement is what the part before, the replacement and the part after
// give appended, wherever it falls against the runs.
TEST(AttributedText, ReplaceIsTheSameAsThePartsAroundItAppended)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    TextAttributes red = AttributedText::defaultAttributes();
    red.foreground = QColor(255, 0, 0);
    AttributedText text = AttributedText::plain(QStringLiteral("un deux "));
    text.append(QStringLiteral("trois quatre "), bold);
    text.append(QStringLiteral("cinq"), red);
    text.append(QStringLiteral(" six"), AttributedText::defaultAttributes());
    // Two runs in one replacement, so its left and right edges meet the surrounding text with
    // different attributes.
    AttributedText mixed = AttributedText::plain(QStringLiteral("a"));
    mixed.append(QStringLiteral("b"), bold);
    const std::vector<AttributedText> replacements{AttributedText(), AttributedText::plain(QStringLiteral("x")),
                                                   AttributedText(QStringLiteral("yy"), bold),
                                                   AttributedText(QStringLiteral("z"), red), mixed};
    // The runs start at 0, 8, 21 and 25 in 29 characters, and the start visits every position up
    // to the very end. For example, start 7 with length 18 and an empty replacement removes both
    // middle runs, leaving two stretches with equal attributes side by side. Length 0 is a pure
    // insertion.
    for (int start = 0; start <= text.length(); ++start) {
        for (int length = 0; start + length <= text.length(); length += 3) {
            for (const AttributedText& replacement : replacements) {
                AttributedText expected = text.mid(0, start);
                expected.append(replacement);
                // The length asked for usually exceeds what is left, so mid() has to stop at the
                // end of the text.
                expected.append(text.mid(start + length, text.length()));
                AttributedText replaced = text;
                replaced.replace(start, length, replacement);
                ASSERT_EQ(replaced, expected) << start << ' ' << length << ' ' << replacement.string().toStdString();
            }
        }
    }
}

// Copies share their runs until one is changed: every change of a copy leaves
// the text it was made from, and the other copies, as they were.
TEST(AttributedText, AChangedCopyLeavesTheOthersAsTheyWere)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    // Each call builds the text from nothing. Its result shares no runs with the copies under
    // test, so it stays a valid expected value even if a change leaked into all of them.
    const auto make = [&] {
        AttributedText text = AttributedText::plain(QStringLiteral("un deux "));
        text.append(QStringLiteral("trois"), bold);
        return text;
    };
    struct Case {
        const char* what;
        std::function<void(AttributedText&)> change;
    };
    // Appending a text to itself is the case where source and target are one object: growing the
    // runs must not disturb what is still being read from them.
    for (const Case& c : {
             Case{"replace", [&](AttributedText& t) { t.replace(1, 4, AttributedText(QStringLiteral("x"), bold)); }},
             Case{"append", [&](AttributedText& t) { t.append(QStringLiteral("quatre"), bold); }},
             Case{"append to itself", [](AttributedText& t) { t.append(t); }},
             Case{"append a piece", [](AttributedText& t) { t.appendPiece(QStringLiteral("!"), TextAttributes{}); }},
             Case{"set attributes", [&](AttributedText& t) { t.setAttributes(0, 2, bold); }},
             Case{"modify attributes", [](AttributedText& t) { t.modifyAttributes(3, 4, [](TextAttributes& a) { a.underline = true; }); }},
         }) {
        SCOPED_TRACE(c.what);
        const AttributedText original = make();
        const AttributedText other = original;
        AttributedText changed = original;
        c.change(changed);
        // Without this check, a change that did nothing would satisfy the two below.
        EXPECT_NE(changed, make());
        EXPECT_EQ(original, make());
        EXPECT_EQ(other, make());
    }
}
