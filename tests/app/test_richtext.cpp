/*
 * Checks rich text from its pure helpers up to the live editor widget. The plain tests call
 * functions on strings, colours and pasted HTML. The TextCommands tests write an attributed text
 * into a bare QTextDocument, run a command through a cursor and read the document back. The
 * ExternalText tests do the same to a shown editor, with key presses, texts applied from the
 * program, scrolling and palette changes. Positions are character offsets in which a line break
 * counts as one, so inserted bullets shift those after them. Mark expiry runs on a hand-driven
 * scheduler, while long layouts need the real event loop to turn.
 */
#include "app/richtextcommands.h"
#include "app/ui/richtexteditor.h"
#include "support/testservices.h"
#include "script/rtf.h"
#include "script/textcoloring.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace lisorel;

namespace {

// Starts from the default attributes so that two runs built here differ in boldness alone. The
// font is dereferenced unchecked, so the defaults must carry one.
TextAttributes boldAttributes(bool bold)
{
    TextAttributes a = AttributedText::defaultAttributes();
    a.font->bold = bold;
    return a;
}

// The anchor goes to `from` and the moving end to `to`, which is exclusive: 0, 2 covers the
// characters at 0 and 1. Equal values give a bare caret, which the tests use for the "no
// selection" cases.
QTextCursor select(QTextDocument& document, int from, int to)
{
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor;
}

bool boldAt(const AttributedText& text, int position)
{
    // The font is copied out because the attributes are a temporary that dies at the end of this
    // statement. A run without a font counts as not bold.
    const auto font = text.attributesAt(position).font;
    return font && font->bold;
}

} // namespace

// Blank lines neither receive a bullet nor count when deciding whether all lines have one. A mixed
// block gains a bullet everywhere, so a line that had one ends up with two, and a second toggle
// takes one off each line again. Only the bullet character followed by a space counts: the last
// case has the character alone and still gets a full bullet in front.
TEST(BulletRule, AddsToEveryNonEmptyLineUnlessAllHaveOne)
{
    const QString b = QStringLiteral("\u2022 ");
    const std::vector<std::pair<QString, QString>> cases{
        {"un\ndeux\ntrois", b + "un\n" + b + "deux\n" + b + "trois"},
        {b + "un\n" + b + "deux", "un\ndeux"},
        {b + "un\ndeux", b + b + "un\n" + b + "deux"},
        {"un\n\ndeux", b + "un\n\n" + b + "deux"},
        {b + "un\n\n" + b + "deux", "un\n\ndeux"},
        {"", ""},
        {"\n", "\n"},
        {QStringLiteral("\u2022pas d'espace"), b + QStringLiteral("\u2022pas d'espace")},
    };
    for (const auto& [lines, expected] : cases)
        EXPECT_EQ(toggleBulletLines(lines), expected) << lines.toStdString();
}

// Each pair of hex digits is one channel: d6 is 214, a1 is 161 and 00 is 0. The choices are
// checked by index, so reordering them breaks this test even if the colours stay the same.
TEST(FormatColors, HexTextsAndTheSixChoices)
{
    // The editor's colours read like the reading text's: opaque, black when not hexadecimal.
    EXPECT_EQ(TextColoring::colorFromHex(QStringLiteral("#d6a100")), QColor(214, 161, 0));
    EXPECT_EQ(TextColoring::colorFromHex(QStringLiteral("#e5484d")), QColor(229, 72, 77));
    EXPECT_EQ(TextColoring::colorFromHex(QStringLiteral("#zz")), QColor(0, 0, 0));
    EXPECT_EQ(TextColoring::colorFromHex(QString()), QColor(0, 0, 0));
    ASSERT_EQ(textColorChoices().size(), 6u);
    EXPECT_EQ(textColorChoices()[2].name, QStringLiteral("Jaune"));
    EXPECT_EQ(textColorChoices()[5].hex, QStringLiteral("#8e4ec6"));
}

TEST(TextAttributesHelpers, DefaultColor)
{
    AttributedText text(QStringLiteral("ab"), AttributedText::defaultAttributes());
    // Only the "b" is given a colour, so the checks below tell filling in a missing colour from
    // overwriting one that is there.
    text.modifyAttributes(1, 1, [](TextAttributes& a) { a.foreground = QColor(Qt::red); });
    const AttributedText coloured = withDefaultTextColor(text);
    EXPECT_EQ(coloured.attributesAt(0).foreground, QColor(Qt::black));
    EXPECT_EQ(coloured.attributesAt(1).foreground, QColor(Qt::red));
    EXPECT_TRUE(withDefaultTextColor(AttributedText()).isEmpty());
}

// Heading and small sizes scale with the base font: at 24 points, h1 doubles to 48 and h3 takes
// 1.2 times, 28.8. The result is then rounded to the nearest half point: 28.8 is 57.6 halves, so
// 58 halves or 29 points, and 13.3 is 26.6 halves, so 27 halves or 13.5. Explicit point sizes
// ignore the base, and pixels convert at 0.75 point each, so 32px gives 24.
TEST(PastedText, SizesBecomeHalfPointSizesOverTheBaseFont)
{
    QFont base;
    base.setPointSizeF(24);
    const std::vector<std::pair<QString, double>> cases{
        {QStringLiteral("<h1>x</h1>"), 48},
        {QStringLiteral("<h2>x</h2>"), 36},
        {QStringLiteral("<h3>x</h3>"), 29}, // 28.8
        {QStringLiteral("<p><small>x</small></p>"), 19}, // 19.2
        {QStringLiteral("<p><span style=\"font-size: 13.3pt\">x</span></p>"), 13.5},
        {QStringLiteral("<p><span style=\"font-size: 18pt\">x</span></p>"), 18},
        {QStringLiteral("<p><span style=\"font-size: 32px\">x</span></p>"), 24},
    };
    for (const auto& [html, size] : cases) {
        const AttributedText text = pastedText(QTextDocumentFragment::fromHtml(html), base);
        ASSERT_EQ(text.string(), QStringLiteral("x")) << html.toStdString();
        // Must stop the test here, since the next line dereferences the font.
        ASSERT_TRUE(text.attributesAt(0).font) << html.toStdString();
        EXPECT_NEAR(text.attributesAt(0).font->pointSize, size, 0.01) << html.toStdString();
    }
}

// Commands receive only a cursor, and the cursor leads them to `document`. A test therefore loads
// a text, runs the command on a selection in that same document, and calls text() again for each
// check, because a copy read earlier does not follow the document.
class TextCommands : public ::testing::Test {
protected:
    void load(const AttributedText& text) { text.writeTo(document); }
    AttributedText text() const { return AttributedText::fromDocument(document); }
    QTextDocument document;
};

// Each run is inverted on its own rather than all being set to one value: over "abc" bold and "
// def" plain, the bold part turns plain and the plain part bold. Compare underline below, where
// the first character decides for the whole selection.
TEST_F(TextCommands, BoldFlipsEachRunAndNeedsASelection)
{
    AttributedText start(QStringLiteral("abc"), boldAttributes(true));
    start.append(QStringLiteral(" def"), boldAttributes(false));
    load(start);

    // A bare caret must leave the document as it was. The comparison with `start` covers
    // attributes as well, so it also shows that writing and reading back loses nothing.
    textcommands::toggleBold(select(document, 2, 2));
    EXPECT_EQ(text(), start);

    textcommands::toggleBold(select(document, 0, 7));
    EXPECT_FALSE(boldAt(text(), 0));
    EXPECT_FALSE(boldAt(text(), 2));
    EXPECT_TRUE(boldAt(text(), 3));
    EXPECT_TRUE(boldAt(text(), 6));
    EXPECT_EQ(text().string(), start.string());
}

TEST_F(TextCommands, ItalicFlipsOnlyTheSelection)
{
    load(AttributedText::plain(QStringLiteral("un deux")));
    textcommands::toggleItalic(select(document, 3, 7));
    // Plain text may carry no font at all, so the untouched part is read with a fallback. The
    // toggled part must have gained a font to hold the italic flag, and is dereferenced directly.
    EXPECT_FALSE(text().attributesAt(0).font.value_or(TextFont()).italic);
    EXPECT_TRUE(text().attributesAt(4).font->italic);
}

TEST_F(TextCommands, UnderlineFollowsTheFirstCharacter)
{
    AttributedText start = AttributedText::plain(QStringLiteral("abcdef"));
    start.modifyAttributes(0, 2, [](TextAttributes& a) { a.underline = true; });
    load(start);
    // The first character is underlined, so the whole selection loses its underline, including
    // "cdef", which had none.
    textcommands::toggleUnderline(select(document, 0, 6));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(text().attributesAt(i).underline) << i;
    // Starts at "b", now without underline, so the five selected characters gain it and "a" stays
    // out.
    textcommands::toggleUnderline(select(document, 1, 6));
    EXPECT_FALSE(text().attributesAt(0).underline);
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(text().attributesAt(i).underline) << i;
}

// Plain text has no stored colour, which reads back as nullopt and is distinct from black. Passing
// no colour to setColor stores an explicit black instead of removing the property, so after it the
// two states can no longer be told apart.
TEST_F(TextCommands, ColourNeedsASelectionAndNoColourIsBlack)
{
    load(AttributedText::plain(QStringLiteral("abc")));
    textcommands::setColor(select(document, 1, 1), TextColoring::colorFromHex(QStringLiteral("#d6a100")));
    EXPECT_EQ(text().attributesAt(1).foreground, std::nullopt);
    textcommands::setColor(select(document, 0, 2), TextColoring::colorFromHex(QStringLiteral("#d6a100")));
    EXPECT_EQ(text().attributesAt(1).foreground, QColor(214, 161, 0));
    EXPECT_EQ(text().attributesAt(2).foreground, std::nullopt);
    textcommands::setColor(select(document, 0, 3), std::nullopt);
    EXPECT_EQ(text().attributesAt(1).foreground, QColor(Qt::black));
}

TEST_F(TextCommands, BulletsOnTheLinesTheSelectionTouches)
{
    const QString b = QStringLiteral("\u2022 ");
    load(AttributedText::plain(QStringLiteral("avant\nun\ndeux\n\ntrois\napr\u00e8s")));
    // From inside "un" to the start of "trois": the line after the break is touched.
    textcommands::toggleBullet(select(document, 7, 17));
    EXPECT_EQ(text().string(), "avant\n" + b + "un\n" + b + "deux\n\n" + b + QStringLiteral("trois\napr\u00e8s"));
    // "avant" and "• un": not all have a bullet, so both get one more.
    textcommands::toggleBullet(select(document, 2, 9));
    EXPECT_EQ(text().string(), b + "avant\n" + b + b + "un\n" + b + "deux\n\n" + b + QStringLiteral("trois\napr\u00e8s"));

    // A selection ending just after a line break leaves the next line alone.
    load(AttributedText::plain(QStringLiteral("un\ndeux")));
    // Offset 3 is the start of "deux", just past the break, so only "un" is touched.
    textcommands::toggleBullet(select(document, 0, 3));
    EXPECT_EQ(text().string(), b + "un\ndeux");
    // Unlike bold or colour, bullets work from a bare caret: it stands for its line, whose bullet
    // is removed here.
    textcommands::toggleBullet(select(document, 0, 0));
    EXPECT_EQ(text().string(), QStringLiteral("un\ndeux"));
}

TEST_F(TextCommands, BulletsOnAnEmptyLineChangeNothing)
{
    load(AttributedText::plain(QStringLiteral("un\n\ndeux")));
    const AttributedText before = text();
    // Offset 3 is the blank second line. With no line to mark, the document must stay equal in its
    // formats too.
    textcommands::toggleBullet(select(document, 3, 3));
    EXPECT_EQ(text(), before);
}

// The touched lines are rewritten as one piece in the format of the first character, so the plain
// "cd" turns bold along with the bold "ab". Mixed formatting inside the touched lines does not
// survive a bullet toggle.
TEST_F(TextCommands, BulletedLinesTakeTheFormatOfTheFirstCharacter)
{
    AttributedText start(QStringLiteral("ab"), boldAttributes(true));
    start.append(QStringLiteral("\ncd"), boldAttributes(false));
    load(start);
    textcommands::toggleBullet(select(document, 0, 5));
    EXPECT_TRUE(boldAt(text(), 0));
    EXPECT_TRUE(boldAt(text(), text().length() - 1));
}

// Holds a shown editor of fixed size, because what counts as above, inside or below the view
// depends on its height and on a real layout. Editor and scheduler live as long as one test, so no
// text or pending timer passes to the next.
class ExternalText : public ::testing::Test {
protected:
    ExternalText() : editor(services)
    {
        editor.resize(420, 300);
        editor.show();
    }
    // `to` is exclusive and there is no trailing break, so lines(0, 60) gives exactly 60 blocks
    // and a caller adding a line must supply its own "\n".
    QString lines(int from, int to) const
    {
        QStringList out;
        for (int i = from; i < to; ++i)
            out << QStringLiteral("Ligne numéro %1 du texte").arg(i);
        return out.join(QLatin1Char('\n'));
    }
    // Vertical position on screen of the line holding `position`.
    int screenTop(int position)
    {
        QTextCursor c(editor.document());
        c.setPosition(position);
        // The rectangle is relative to the viewport, so the value changes with scrolling. That is
        // what lets a test notice a visible line moving.
        return editor.cursorRect(c).top();
    }
    // Must stay declared before the editor, whose constructor receives it. Members are built in
    // this order and destroyed in reverse, so the services outlive the editor.
    test::TestServices services;
    // Time for the editor's delayed work moves only when a test calls advance(), which makes the
    // six-second mark checkable without waiting.
    ManualScheduler& scheduler = services.scheduler;
    RichTextEditor editor;
};

// Texts set by the program must neither emit edited() nor leave an undo step, otherwise a change
// from outside would look like the user's own. Typing afterwards must still emit, at least once,
// since one key may cause several signals.
TEST_F(ExternalText, ProgramTextsAreNotEdits)
{
    QSignalSpy edited(&editor, &RichTextEditor::edited);
    editor.setText(AttributedText::plain(QStringLiteral("Bonjour")));
    editor.applyExternalText(AttributedText::plain(QStringLiteral("Bonjour à tous")));
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(editor.document()->isUndoAvailable());

    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("!"));
    EXPECT_GE(edited.count(), 1);
    EXPECT_EQ(editor.text().string(), QStringLiteral("Bonjour à tous!"));
    // Typed text is black in the system font at 24 points.
    const TextAttributes typed = editor.text().attributesAt(14);
    EXPECT_EQ(typed.foreground, QColor(Qt::black));
    EXPECT_EQ(typed.font.value_or(TextFont::system()), TextFont::system(24));
}

// An empty line has no character to take a format from, and deleting everything can drop the
// typing format. Each case reaches such a state in its own way, then types two lines, and no run
// may fall back to another font or colour.
TEST_F(ExternalText, TypingKeepsTheTypingFormatOnEmptyLinesAndInAnEmptiedText)
{
    struct Case {
        const char* name;
        QString start;
        std::function<void(RichTextEditor&)> before;
    };
    const auto keys = [](std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses) {
        // The presses are captured by copy because the returned function runs in the loop below,
        // long after this parameter is gone.
        return [presses](RichTextEditor& e) {
            for (const auto& [key, modifiers] : presses)
                QTest::keyClick(&e, key, modifiers);
        };
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const std::vector<Case> cases{
        {"new empty text", QString(), keys({})},
        {"after a blank line", QStringLiteral("trois"), keys({{Qt::Key_Return, none}, {Qt::Key_Return, none}})},
        {"select all, delete", QStringLiteral("un deux"),
         keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, none}})},
        {"select all, backspace", QStringLiteral("un deux"),
         keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Backspace, none}})},
        {"erased by backspace", QStringLiteral("un"), keys({{Qt::Key_Backspace, none}, {Qt::Key_Backspace, none}})},
        {"empty first line", QStringLiteral("\nun"), [](RichTextEditor& e) { e.moveCursor(QTextCursor::Start); }},
        {"emptied from outside", QStringLiteral("un deux"),
         [](RichTextEditor& e) { e.applyExternalText(AttributedText()); }},
    };
    for (const Case& c : cases) {
        editor.setText(AttributedText::plain(c.start));
        editor.setFocus();
        // The caret goes to the end before the case's own step, so "empty first line" has to move
        // it back to the start itself.
        editor.moveCursor(QTextCursor::End);
        c.before(editor);
        QTest::keyClicks(&editor, QStringLiteral("quatre"));
        QTest::keyClick(&editor, Qt::Key_Return);
        QTest::keyClicks(&editor, QStringLiteral("cinq"));
        const AttributedText text = editor.text();
        // Looks for the typed part only, since some cases keep other text around it: "after a
        // blank line" gives "trois\n\nquatre\ncinq".
        ASSERT_TRUE(text.string().contains(QStringLiteral("quatre\ncinq"))) << c.name;
        // Every run, line breaks included: a break carries the format of its empty line.
        for (const auto& run : text.runs()) {
            EXPECT_EQ(run.attributes.font, TextFont::system(24)) << c.name << ", run at " << run.start;
            EXPECT_EQ(run.attributes.foreground, QColor(Qt::black)) << c.name << ", run at " << run.start;
        }
        // What is saved reads back the same.
        EXPECT_EQ(attributedFromRTF(rtfData(text)), text) << c.name;
    }
}

// A long text is shown from its top at once; the lines below are laid out as the
// event loop turns, never all of them before the window can paint again.
TEST_F(ExternalText, ALongTextIsLaidOutAfterItIsShown)
{
    editor.setText(AttributedText::plain(lines(0, 3000)));
    EXPECT_EQ(editor.textCursor().position(), 0);
    EXPECT_FALSE(editor.textCursor().hasSelection());
    const QTextBlock last = editor.document()->lastBlock();
    // No event has been processed since setText, so the last block must still have no lines. A
    // count above zero here would mean the whole text was laid out in one go.
    EXPECT_EQ(last.layout()->lineCount(), 0);
    // Turns the event loop until the last block has lines, for at most 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return last.layout()->lineCount() > 0; }, 20000));
    EXPECT_EQ(editor.text().string(), lines(0, 3000));
}

// Qt's own text view lays its text out on a page without a height, where the
// layout loops for ever once a text is taller than 2^23 points (a large import
// in a narrow window): the editor's text is laid out to its end, at any width,
// whether it was put in whole or prepared away from the main thread.
TEST_F(ExternalText, ATextTallerThanQtCountsIsLaidOutToItsEnd)
{
    TextAttributes big = AttributedText::defaultAttributes();
    big.font->pointSize = 400;
    // 14000 lines stand above "fin". For its top to pass 2^23, or 8388608, they must average about
    // 600 units in height, which the 400-point font is there to reach. Fewer lines or a smaller
    // font could fall below the limit and make the test pointless.
    const AttributedText tall(QStringLiteral("x\n").repeated(14000) + QStringLiteral("fin"), big);
    const std::vector<std::function<void()>> ways = {
        [&] { editor.setText(tall); },
        [&] { editor.showPrepared(RichTextEditor::prepareDocument(tall)); },
    };
    for (const auto& putIn : ways) {
        // The previous round leaves the editor 300 wide, so both ways start from the same width.
        editor.resize(420, 300);
        putIn();
        // Looks up the last block at each call, so it stays right after the text is replaced or
        // laid out again.
        const auto laidOut = [&] { return editor.document()->lastBlock().layout()->lineCount() > 0; };
        ASSERT_TRUE(QTest::qWaitFor(laidOut, 60000));
        const QRectF last = editor.document()->documentLayout()->blockBoundingRect(editor.document()->lastBlock());
        // Confirms that the text really goes past the limit. Without this check the test could
        // pass on a shorter one.
        EXPECT_GT(last.top(), 1 << 23);

        // At the bottom of the text, a narrower view lays it out again, to its end.
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
        editor.resize(300, 300);
        // The page must follow the viewport's width, which is what makes the lines wrap again
        // after a resize.
        EXPECT_EQ(editor.document()->pageSize().width(), editor.viewport()->width());
        ASSERT_TRUE(QTest::qWaitFor(laidOut, 60000));
        EXPECT_EQ(editor.text().string().right(3), QStringLiteral("fin"));
    }
}

TEST_F(ExternalText, FormattingOnlyReplacesTheWholeTextWithoutMark)
{
    editor.setText(AttributedText::plain(QStringLiteral("un deux")));
    AttributedText bold(QStringLiteral("un deux"), boldAttributes(true));
    // The characters are the same and only attributes differ, so there is no changed place to
    // point at and no mark is set.
    EXPECT_EQ(editor.applyExternalText(bold), EditPlace::Formatting);
    // The editor hands back runs without a colour as black, so the expected text needs the same
    // filling in before comparing. Later tests do this too.
    EXPECT_EQ(editor.text(), withDefaultTextColor(bold));
    EXPECT_TRUE(editor.extraSelections().isEmpty());
}

TEST_F(ExternalText, AnEmptiedTextIsFormattingWithoutMark)
{
    editor.setText(AttributedText::plain(QStringLiteral("un deux")));
    // Nothing is left that a mark could cover, so an emptied text is reported like a pure format
    // change.
    EXPECT_EQ(editor.applyExternalText(AttributedText()), EditPlace::Formatting);
    EXPECT_TRUE(editor.text().isEmpty());
    EXPECT_TRUE(editor.extraSelections().isEmpty());
}

TEST_F(ExternalText, ADeletionMarksOneCharacterForSixSeconds)
{
    editor.setText(AttributedText::plain(QStringLiteral("un deux trois")));
    EXPECT_EQ(editor.applyExternalText(AttributedText::plain(QStringLiteral("un trois"))), EditPlace::Here);
    EXPECT_EQ(editor.text().string(), QStringLiteral("un trois"));
    ASSERT_EQ(editor.extraSelections().size(), 1);
    const QTextCursor mark = editor.extraSelections().first().cursor;
    // The removed "deux " began at offset 3 and leaves nothing of its own to highlight, so the
    // mark takes the one character now there, the "t" of "trois".
    EXPECT_EQ(mark.selectionStart(), 3);
    EXPECT_EQ(mark.selectionEnd(), 4);
    EXPECT_EQ(editor.extraSelections().first().format.background().color(), RichTextEditor::highlightColor());
    // Checks both sides of the limit: the mark is still there at 5.9 seconds and gone at 6.0.
    scheduler.advance(5.9);
    EXPECT_EQ(editor.extraSelections().size(), 1);
    scheduler.advance(0.1);
    EXPECT_TRUE(editor.extraSelections().isEmpty());
    // The mark is never part of the text.
    EXPECT_EQ(editor.text(), withDefaultTextColor(AttributedText::plain(QStringLiteral("un trois"))));
}

// Only "bbb" at 4 to 7 differs, and "XXXXX" fills 4 to 9. A caret at 5 sits inside the replaced
// part and moves to 9, while 9 to 10 in "ccc" becomes 11 to 12. The two ends move independently,
// so 0 to 10 grows to 0 to 12.
TEST_F(ExternalText, TheSelectionFollowsTheChange)
{
    const QString start = QStringLiteral("aaa bbb ccc");
    const QString changed = QStringLiteral("aaa XXXXX ccc");
    struct Case {
        int from, to, expectedFrom, expectedTo;
    };
    // Before the change it stays, inside it goes to the end of the new part, after it shifts by +2.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{5, 5, 9, 9}, Case{9, 10, 11, 12}, Case{0, 10, 0, 12}}) {
        editor.setText(AttributedText::plain(start));
        QTextCursor cursor(editor.document());
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.applyExternalText(AttributedText::plain(changed));
        EXPECT_EQ(editor.textCursor().selectionStart(), c.expectedFrom) << c.from;
        EXPECT_EQ(editor.textCursor().selectionEnd(), c.expectedTo) << c.from;
    }
}

TEST_F(ExternalText, AParagraphAddedAboveKeepsTheVisibleLinesInPlace)
{
    editor.setText(AttributedText::plain(lines(0, 60)));
    // Lets pending layout run, so that the scroll bar has a real range. With a maximum of 0 the
    // view would stay at the top and the new paragraph would not land above it.
    QCoreApplication::processEvents();
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum() / 2);
    const int topChar = editor.cursorForPosition(QPoint(0, 0)).position();
    // Offset inside the block, since the top visible line may be a wrapped one. It stays valid
    // afterwards because the block's own text does not change.
    const int topLine = topChar - editor.document()->findBlock(topChar).position();
    const int blockNumber = editor.document()->findBlock(topChar).blockNumber();
    const int before = screenTop(editor.document()->findBlockByNumber(blockNumber).position() + topLine);

    const QString added = QStringLiteral("Nouveau paragraphe\n") + lines(0, 60);
    EXPECT_EQ(editor.applyExternalText(AttributedText::plain(added)), EditPlace::Above);
    // The added paragraph is one block, so the same text is now found one block further down. Its
    // place on screen may differ by two pixels at most, so the scroll value has to grow by the
    // height added.
    const int after = screenTop(editor.document()->findBlockByNumber(blockNumber + 1).position() + topLine);
    EXPECT_NEAR(after, before, 2);
    ASSERT_EQ(editor.extraSelections().size(), 1);
    EXPECT_EQ(editor.extraSelections().first().cursor.selectionStart(), 0);
}

TEST_F(ExternalText, ChangesBelowAndInsideTheView)
{
    editor.setText(AttributedText::plain(lines(0, 60)));
    QCoreApplication::processEvents();
    editor.verticalScrollBar()->setValue(0);
    EXPECT_EQ(editor.applyExternalText(AttributedText::plain(lines(0, 60) + QStringLiteral("\nFin"))),
              EditPlace::Below);
    EXPECT_EQ(editor.verticalScrollBar()->value(), 0);
    // Keeps "\nFin" so that "Début " is the only difference from the current text. It lies in the
    // first line, which is visible, hence Here.
    EXPECT_EQ(editor.applyExternalText(AttributedText::plain(QStringLiteral("Début ") + lines(0, 60)
                                                             + QStringLiteral("\nFin"))),
              EditPlace::Here);
}

// The commands must be harmless before an editor is attached, and queries then give an empty text
// and Here. The controller does not own the editor: when the inner scope destroys it, editor()
// must turn null by itself rather than dangle.
TEST(RichTextControllerWithoutEditor, DoesNothing)
{
    RichTextController controller;
    controller.toggleBold();
    controller.toggleBullet();
    controller.setColor(QColor(Qt::red));
    EXPECT_EQ(controller.applyExternalText(AttributedText::plain(QStringLiteral("x"))), EditPlace::Here);
    EXPECT_TRUE(controller.currentText().isEmpty());
    {
        test::TestServices services;
        RichTextEditor editor(services);
        controller.setEditor(&editor);
        editor.setText(AttributedText::plain(QStringLiteral("abc")));
        EXPECT_EQ(controller.currentText().string(), QStringLiteral("abc"));
    }
    EXPECT_EQ(controller.editor(), nullptr);
}

TEST_F(ExternalText, ADarkPaletteShowsTextWithoutAColourLightAndStoresItAsBefore)
{
    editor.setText(AttributedText::plain(QStringLiteral("rouge noir")));
    textcommands::setColor(select(*editor.document(), 0, 5), QColor(Qt::red));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral(" tape"));
    // Taken before the palette changes, as the reference for what is saved.
    const QByteArray stored = rtfData(editor.text());
    // The colour a character is drawn in: the layout's format over the document's.
    const auto shown = [&](int position) {
        const QTextBlock block = editor.document()->findBlock(position);
        QTextCursor at(editor.document());
        // A cursor's charFormat describes the character before it, hence the step of one.
        at.setPosition(position + 1);
        QColor color = at.charFormat().foreground().color();
        // Layout formats are drawn over the document's own and count from the start of the block,
        // so the position is made relative. Where ranges overlap, the later one wins.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.format.hasProperty(QTextFormat::ForegroundBrush) && position - block.position() >= range.start
                && position - block.position() < range.start + range.length)
                color = range.format.foreground().color();
        return color;
    };

    const QColor light(230, 230, 230);
    const QColor dark(30, 30, 30);
    QPalette colors = editor.palette();
    colors.setColor(QPalette::Base, dark);
    colors.setColor(QPalette::Text, light);
    // Created after the typing above, so it counts only signals caused by the palette change.
    QSignalSpy edited(&editor, &RichTextEditor::edited);
    editor.setPalette(colors);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(editor.viewport()->palette().color(QPalette::Base), dark);
    // The fields `dark` and `light` are the colours expected under each palette, not the two
    // locals of the same name. In "rouge noir tape", 0 lies in the red word, 7 in "noir" and 12 in
    // "tape".
    const struct {
        int position;
        QColor dark, light;
    } cases[] = {
        {0, Qt::red, Qt::red},  // a colour of its own stays
        {7, light, Qt::black},  // a run without a colour
        {12, light, Qt::black}, // typed text
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.position), c.dark) << c.position;
    // What is saved does not change with the palette.
    EXPECT_EQ(rtfData(editor.text()), stored);
    // Text typed now is shown light too, and saved as before.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral(" encore"));
    // characterCount includes the final paragraph separator, so the last typed character is at the
    // count minus 2: 23 - 2 = 21.
    EXPECT_EQ(shown(editor.document()->characterCount() - 2), light);
    EXPECT_EQ(editor.text().attributesAt(20).foreground, QColor(Qt::black));
    // The text has grown by " encore", so `stored` no longer applies and a new reference is needed
    // for the return to the light palette.
    const QByteArray typed = rtfData(editor.text());

    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::Text, Qt::black);
    editor.setPalette(colors);
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.position), c.light) << c.position;
    EXPECT_EQ(rtfData(editor.text()), typed);
}
