/*
 * Holds LongTextLayout to Qt's own document layout: a document laid out by the one is compared,
 * paragraph by paragraph and line by line, with a copy laid out by the other. The LongLayout
 * fixture writes a varied script, installs the layout on it and gives it a page width; its tests
 * then edit, hit or paint that document. The later tests put texts of at least
 * RichTextEditor::kOwnLayoutFrom characters into an editor and check the layout it picks, typing,
 * scrolling and clicks. Where the layout works in steps, a test lets the event loop turn until
 * isComplete() before it compares whole sizes.
 */
#include "app/ui/longtextlayout.h"
#include "app/ui/richtexteditor.h"
#include "script/attributedtext.h"
#include "support/testservices.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace lisorel;

namespace {

constexpr double kWidth = 500;
constexpr double kMargin = 12;

// Paragraphs of a script with what a script's paragraphs may have: alignments,
// margins, a first-line indent, a line height, larger and bold characters.
void writeScript(QTextDocument& document)
{
    document.setDocumentMargin(kMargin);
    QFont font = document.defaultFont();
    font.setPointSize(18);
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    // 51 characters, the last a space, so that repeats join into running text. Paragraph 5 has
    // five of them after the 8 characters of its speaker: 263 in all.
    const QString words = QStringLiteral("Les élèves écoutaient attentivement le professeur, ");
    for (int i = 0; i < 40; ++i) {
        QTextBlockFormat paragraph;
        // The cycles of 5, 6, 7, 9 and 13 differ in length, so the features meet in changing
        // combinations: paragraph 4 is large and bold in the plain format, paragraph 11 large,
        // bold and centred.
        switch (i % 5) {
        case 1:
            paragraph.setAlignment(Qt::AlignHCenter);
            paragraph.setTopMargin(10);
            break;
        case 2:
            paragraph.setAlignment(Qt::AlignRight);
            paragraph.setBottomMargin(14);
            paragraph.setRightMargin(30);
            break;
        case 3:
            paragraph.setAlignment(Qt::AlignJustify);
            paragraph.setLeftMargin(25);
            paragraph.setTextIndent(40);
            paragraph.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
            break;
        default: break;
        }
        // A new document already holds one empty paragraph, which takes the first format.
        // Inserting a block for it too would leave an extra paragraph on top and shift the numbers
        // by which the tests find paragraphs.
        if (i > 0)
            cursor.insertBlock(paragraph);
        else
            cursor.setBlockFormat(paragraph);
        QTextCharFormat characters;
        if (i % 7 == 4) {
            characters.setFontPointSize(30);
            characters.setFontWeight(QFont::Bold);
        }
        // For i of 8, 17, 26 and 35 the words are repeated 8, 4, 0 and 9 times, so paragraph 26 is
        // an empty one.
        if (i % 9 == 8) // a paragraph from right to left
            cursor.insertText(QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645 ").repeated(i % 13),
                              characters);
        else
            cursor.insertText(QStringLiteral("MARIE : ") + words.repeated(i % 6), characters);
    }
}

// A copy of `document` laid out by Qt's own layout, at the same page.
std::unique_ptr<QTextDocument> qtCopy(const QTextDocument& document)
{
    // The clone comes with Qt's default layout, not with the one installed on the source. Margin
    // and font are set again because both decide where lines break and paragraphs stand.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDocumentMargin(document.documentMargin());
    copy->setDefaultFont(document.defaultFont());
    // A copy may give an empty first paragraph another format: each keeps its own.
    for (QTextBlock from = document.begin(), to = copy->begin(); from.isValid() && to.isValid();
         from = from.next(), to = to.next())
        QTextCursor(to).setBlockFormat(from.blockFormat());
    // The width must be the source's, or the lines would break elsewhere. A height of -1 goes over
    // as well and keeps both texts free of page breaks.
    copy->setPageSize(document.pageSize());
    return copy;
}

// Each paragraph's rectangle and lines, as both layouts place them.
void expectSamePlaces(QTextDocument& ours, QTextDocument& qts, const char* what)
{
    // An ASSERT leaves this function, not the test that called it. Equal counts are needed before
    // the loop, which tests `a` for its end and lets `b` follow.
    ASSERT_EQ(ours.blockCount(), qts.blockCount()) << what;
    QAbstractTextDocumentLayout* oursLayout = ours.documentLayout();
    QAbstractTextDocumentLayout* qtsLayout = qts.documentLayout();
    for (QTextBlock a = ours.begin(), b = qts.begin(); a.isValid(); a = a.next(), b = b.next()) {
        // The rectangles are asked for before the lines are read: Qt's layout works lazily, and
        // the question makes it lay out the text up to this paragraph.
        const QRectF mine = oursLayout->blockBoundingRect(a);
        const QRectF theirs = qtsLayout->blockBoundingRect(b);
        EXPECT_NEAR(mine.top(), theirs.top(), 0.5) << what << ", paragraph " << a.blockNumber();
        EXPECT_NEAR(mine.height(), theirs.height(), 0.5) << what << ", paragraph " << a.blockNumber();
        ASSERT_EQ(a.layout()->lineCount(), b.layout()->lineCount()) << what << ", paragraph " << a.blockNumber();
        for (int i = 0; i < a.layout()->lineCount(); ++i) {
            const QTextLine mineLine = a.layout()->lineAt(i);
            const QTextLine theirLine = b.layout()->lineAt(i);
            EXPECT_EQ(mineLine.textStart(), theirLine.textStart()) << what << ", paragraph " << a.blockNumber();
            // The caret's place before a line's first character depends on alignment and indent,
            // so a centred, right-aligned or right-to-left line that starts elsewhere shows up
            // here although it breaks at the same character.
            EXPECT_NEAR(mineLine.x() + mineLine.cursorToX(mineLine.textStart()),
                        theirLine.x() + theirLine.cursorToX(theirLine.textStart()), 0.5)
                << what << ", paragraph " << a.blockNumber() << " line " << i;
        }
    }
    // The height also covers what lies below the last paragraph, which the rectangles above don't.
    EXPECT_NEAR(oursLayout->documentSize().height(), qtsLayout->documentSize().height(), 0.5) << what;
}

// A document with the script already in it when the layout arrives, so the layout starts from a
// whole text and not from a series of insertions.
class LongLayout : public ::testing::Test {
protected:
    LongLayout()
    {
        writeScript(document);
        layout = new LongTextLayout(&document);
        // The document takes ownership of the layout, so `layout` is a plain pointer that must not
        // be deleted here and is good for as long as `document` lives.
        document.setDocumentLayout(layout);
        document.setPageSize(QSizeF(kWidth, -1));
    }
    QTextDocument document;
    LongTextLayout* layout = nullptr;
};

TEST_F(LongLayout, PlacesParagraphsAndLinesAsQtDoes)
{
    const auto qts = qtCopy(document);
    expectSamePlaces(document, *qts, "as written");
    // By now each paragraph and the whole size have been asked for, so nothing may be left to lay
    // out.
    EXPECT_TRUE(layout->isComplete());
}

// An edit lays out what it touched; the paragraphs below move by what it
// changed, as a layout of the whole edited text places them.
TEST_F(LongLayout, AfterAnEditTheParagraphsBelowAreWhereAWholeLayoutPutsThem)
{
    struct Edit {
        const char* name;
        std::function<void(QTextCursor&)> make;
    };
    // Worked out when an edit runs, not when the list is built: block numbers mean the paragraphs
    // as the edits before it left them. After the split there are 41, after the join 40 again, and
    // removing from paragraph 10 into 16 leaves 34.
    const auto at = [this](int block, int offset) { return document.findBlockByNumber(block).position() + offset; };
    const std::vector<Edit> edits{
        {"a word typed", [&](QTextCursor& c) { c.setPosition(at(3, 5)), c.insertText(QStringLiteral("mot ")); }},
        {"a line's worth typed",
         [&](QTextCursor& c) { c.setPosition(at(0, 2)), c.insertText(QStringLiteral("encore ").repeated(12)); }},
        {"a paragraph split", [&](QTextCursor& c) { c.setPosition(at(5, 8)), c.insertBlock(); }},
        {"two paragraphs joined", [&](QTextCursor& c) { c.setPosition(at(8, 0)), c.deletePreviousChar(); }},
        {"several paragraphs deleted",
         [&](QTextCursor& c) {
             c.setPosition(at(10, 3));
             c.setPosition(at(16, 4), QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"paragraphs pasted",
         [&](QTextCursor& c) {
             c.setPosition(at(2, 1));
             // Each newline starts a paragraph, so this adds three to the count, one of them
             // empty.
             c.insertText(QStringLiteral("un\ndeux trois\n\nquatre"));
         }},
        {"made large",
         [&](QTextCursor& c) {
             c.setPosition(at(4, 0));
             c.setPosition(at(6, 3), QTextCursor::KeepAnchor);
             QTextCharFormat large;
             large.setFontPointSize(40);
             c.mergeCharFormat(large);
         }},
        {"a margin given",
         [&](QTextCursor& c) {
             c.setPosition(at(7, 0));
             QTextBlockFormat spaced;
             spaced.setBottomMargin(40);
             c.mergeBlockFormat(spaced);
         }},
        {"the end typed",
         [&](QTextCursor& c) { c.movePosition(QTextCursor::End), c.insertText(QStringLiteral("\nfin")); }},
        {"undone", [&](QTextCursor&) { document.undo(); }},
        {"a larger default font",
         [&](QTextCursor&) {
             // This reaches the text without a size of its own; characters given a point size keep
             // it, so paragraphs grow by different amounts.
             QFont font = document.defaultFont();
             font.setPointSize(26);
             document.setDefaultFont(font);
         }},
        {"wider margins", [&](QTextCursor&) { document.setDocumentMargin(kMargin + 20); }},
    };
    // The edits build on each other in one document, whose layout is updated step by step, while
    // Qt's copy is made anew each time. An error left behind by one edit therefore also shows
    // after the following ones.
    for (const Edit& edit : edits) {
        QTextCursor cursor(&document);
        edit.make(cursor);
        const auto qts = qtCopy(document);
        expectSamePlaces(document, *qts, edit.name);
    }
}

// Edits of every kind one after the other, anywhere: after each the
// paragraphs are where Qt's layout of the whole text puts them.
TEST_F(LongLayout, AnySeriesOfEditsEndsWhereAWholeLayoutPutsTheParagraphs)
{
    // A fixed seed, with the raw numbers reduced by % and not by a library distribution, gives the
    // same series on every platform, so a failing step can be run again.
    std::mt19937 random(3);
    // characterCount() includes the final paragraph's end, so the positions run from 0 to one less
    // than the count. An empty document counts 1 and gives 0.
    const auto anywhere = [&] { return int(random() % unsigned(document.characterCount())); };
    const QStringList pieces{QStringLiteral("a"), QStringLiteral("mot "), QStringLiteral("\n"),
                             QStringLiteral("deux\nlignes\n"), QStringLiteral("encore ").repeated(9)};
    for (int step = 0; step < 300; ++step) {
        QTextCursor cursor(&document);
        cursor.setPosition(anywhere());
        // True at steps 50, 150 and 250. Each puts in 1500 characters, which helps to make up for
        // deletions of up to 299 characters against pieces of at most 63.
        if (step % 100 == 50) {
            // Many paragraphs at once, laid out as they are needed.
            cursor.insertText(QStringLiteral("ligne\n").repeated(250));
            const auto qts = qtCopy(document);
            expectSamePlaces(document, *qts, "many paragraphs");
            continue;
        }
        switch (random() % 5) {
        case 0:
        case 1: cursor.insertText(pieces[int(random() % pieces.size())]); break;
        case 2:
            // Capped at the last valid position: QTextCursor refuses one beyond the end and would
            // leave the selection empty.
            cursor.setPosition(std::min(cursor.position() + int(random() % 300), document.characterCount() - 1),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        case 3: {
            cursor.setPosition(std::min(cursor.position() + int(random() % 200), document.characterCount() - 1),
                               QTextCursor::KeepAnchor);
            QTextCharFormat size;
            size.setFontPointSize(10 + int(random() % 30));
            cursor.mergeCharFormat(size);
            break;
        }
        // Undo takes back the latest recorded change still standing, so several in a row go back
        // over earlier steps.
        default: document.undo(); break;
        }
        const auto qts = qtCopy(document);
        expectSamePlaces(document, *qts, qPrintable(QStringLiteral("step %1").arg(step)));
        // The document carries over from step to step, so after a first difference the later ones
        // would mostly repeat it. The check is needed because an ASSERT in expectSamePlaces
        // doesn't end this test.
        if (HasFailure())
            return;
    }
}

TEST_F(LongLayout, AHitFindsThePositionWhoseCaretIsThere)
{
    // Both ends and places between: 57 is character 48 of the centred paragraph 1, which starts at
    // 9, and 300 is character 120 of the justified paragraph 3, which starts at 180.
    for (int position : {0, 1, 57, 300, 1201, document.characterCount() - 1}) {
        const QTextBlock block = document.findBlock(position);
        const QRectF rect = layout->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        // A line's own coordinates count from its paragraph, so the paragraph's corner is added.
        // Half the line's height keeps the point off the border between two lines, where either
        // could be hit.
        const QPointF caret(rect.left() + line.cursorToX(position - block.position()),
                            rect.top() + line.y() + line.height() / 2);
        EXPECT_EQ(layout->hitTest(caret, Qt::FuzzyHit), position);
    }
    // An exact hit outside the text finds nothing, while a fuzzy one far below it falls to the
    // last paragraph.
    EXPECT_EQ(layout->hitTest(QPointF(kWidth / 2, -50), Qt::ExactHit), -1);
    EXPECT_EQ(layout->hitTest(QPointF(0, 1e7), Qt::FuzzyHit) >= document.lastBlock().position(), true);
}

// A long text is laid out from its top as it is painted and the rest as the
// event loop turns; what is painted is the text.
TEST_F(LongLayout, PaintsTheTextAndLaysOutTheRestLater)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // Each round appends the whole text to itself, so six rounds make it 64 times as long.
    for (int i = 0; i < 6; ++i)
        cursor.insertText(document.toPlainText());
    // Another width makes the earlier line breaks useless, so the layout has to begin again from
    // the top.
    document.setPageSize(QSizeF(kWidth + 10, -1));
    EXPECT_FALSE(layout->isComplete());

    QImage image(int(kWidth) + 10, 300, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the white ground the count of dark ones would
    // mean nothing.
    image.fill(Qt::white);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    // The clip bounds what has to be painted, and so what must be laid out now, to the top 300
    // pixels. The layout is still incomplete after drawing.
    context.clip = QRectF(0, 0, image.width(), image.height());
    context.palette.setColor(QPalette::Text, Qt::black);
    layout->draw(&painter, context);
    painter.end();
    EXPECT_FALSE(layout->isComplete());
    // 1000 of the image's 153000 pixels is a low bar: it tells text from an empty or nearly empty
    // picture, whatever the font.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 1000);

    // qWaitFor turns the event loop while it waits, which is what lets the remaining steps run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->isComplete(); }, 60000));
    const auto qts = qtCopy(document);
    expectSamePlaces(document, *qts, "laid out in steps");
}

// The editor shows a very long text with its own layout; typing, the caret and
// the view's scroll follow it, far down the text included.
QString longText()
{
    QString text;
    // Whole paragraphs are added until the length reaches the limit, so the result is over it with
    // "fin". The last newline makes "fin" a paragraph of its own, which the tests recognise the
    // end by.
    for (int i = 0; text.size() < RichTextEditor::kOwnLayoutFrom; ++i)
        text += QStringLiteral("Paragraphe %1 : les élèves écoutaient attentivement le professeur.\n").arg(i);
    return text + QStringLiteral("fin");
}

TEST(LongTextInTheEditor, IsTypedInAndScrolledThrough)
{
    test::TestServices services;
    RichTextEditor editor(services);
    editor.resize(600, 400);
    editor.show();
    editor.showPrepared(RichTextEditor::prepareDocument(AttributedText::plain(longText())));
    auto* layout = qobject_cast<LongTextLayout*>(editor.document()->documentLayout());
    ASSERT_NE(layout, nullptr);
    // The scroll range is compared with the text's height below, so the layout must be finished
    // before the keys move the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->isComplete(); }, 60000));

    editor.setFocus();
    editor.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&editor, QStringLiteral("Oui. "));
    EXPECT_TRUE(editor.text().string().startsWith(QStringLiteral("Oui. Paragraphe 0")));

    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor.textCursor().position(), editor.document()->characterCount() - 1);
    EXPECT_EQ(editor.verticalScrollBar()->value(), editor.verticalScrollBar()->maximum());
    EXPECT_TRUE(editor.viewport()->rect().contains(editor.cursorRect().center()));
    QTest::keyClicks(&editor, QStringLiteral(" !"));
    EXPECT_TRUE(editor.text().string().endsWith(QStringLiteral("fin !")));

    // A click on a line puts the caret there.
    const QTextBlock target = editor.document()->lastBlock().previous();
    // A second cursor, which works out the expected place without moving the editor's. The
    // paragraph just above "fin" is in view since the editor is scrolled to its end, and
    // cursorRect() is in the viewport's coordinates, as the click needs.
    QTextCursor there(target);
    there.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    const QPoint click = editor.cursorRect(there).center();
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, click);
    EXPECT_EQ(editor.textCursor().position(), there.position());

    const QRectF whole(QPointF(0, 0), editor.document()->documentLayout()->documentSize());
    // The scroll bar's maximum is the height that doesn't fit in the view, so both together give
    // the text's height, within 2 pixels for rounding.
    EXPECT_NEAR(whole.height(), editor.verticalScrollBar()->maximum() + editor.viewport()->height(), 2);
}

// A long text changed in most of its paragraphs at once (a peer's text): it is
// laid out again from its top as it is shown, not all of it before the window
// can paint again.
TEST(LongTextInTheEditor, AChangeOfMostParagraphsIsLaidOutAsItIsShown)
{
    test::TestServices services;
    RichTextEditor editor(services);
    editor.resize(600, 400);
    editor.show();
    const QString before = longText();
    editor.showPrepared(RichTextEditor::prepareDocument(AttributedText::plain(before)));
    auto* layout = qobject_cast<LongTextLayout*>(editor.document()->documentLayout());
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->isComplete(); }, 60000));

    // The word stands in each paragraph but "fin", and the new one is a letter longer, so
    // positions shift all the way down. The copy keeps `before` as it was, since replace() works
    // in place.
    const QString changed = QString(before).replace(QStringLiteral("élèves"), QStringLiteral("enfants"));
    editor.applyExternalText(AttributedText::plain(changed), false);
    EXPECT_EQ(editor.text().string(), changed);
    // The same layout object is asked again, so the change has to be made within the document
    // shown. Incomplete here means that the call came back before the whole text was laid out.
    EXPECT_FALSE(layout->isComplete());
    // repaint() paints at once, without waiting for the event loop, so the view is drawn while the
    // layout is still incomplete.
    editor.viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->isComplete(); }, 60000));
    EXPECT_EQ(editor.verticalScrollBar()->value(), 0);
    const QRectF whole(QPointF(0, 0), layout->documentSize());
    EXPECT_NEAR(whole.height(), editor.verticalScrollBar()->maximum() + editor.viewport()->height(), 2);
}

// A long text that comes into a short one, pasted or from outside, is laid out
// the long text's way from then on.
TEST(LongTextInTheEditor, ALongTextPastedOrReceivedTakesTheLongTextsLayout)
{
    test::TestServices services;
    const QString text = longText();
    const std::vector<std::pair<const char*, std::function<void(RichTextEditor&)>>> ways{
        {"pasted",
         [&](RichTextEditor& editor) {
             QGuiApplication::clipboard()->setText(text);
             editor.paste();
         }},
        {"received", [&](RichTextEditor& editor) { editor.applyExternalText(AttributedText::plain(text)); }},
        {"put in", [&](RichTextEditor& editor) { editor.setText(AttributedText::plain(text)); }},
    };
    // Each way starts from a new editor with a short text, so the long layout has to come in with
    // the long text.
    for (const auto& [way, putIn] : ways) {
        RichTextEditor editor(services);
        editor.resize(600, 400);
        // On a dark palette, text without a colour shows in the palette's.
        QPalette colors = editor.palette();
        colors.setColor(QPalette::Base, QColor(30, 30, 30));
        colors.setColor(QPalette::Text, QColor(230, 230, 230));
        editor.setPalette(colors);
        editor.show();
        editor.setText(AttributedText::plain(QStringLiteral("Court.")));
        editor.moveCursor(QTextCursor::End);
        putIn(editor);
        ASSERT_NE(qobject_cast<LongTextLayout*>(editor.document()->documentLayout()), nullptr) << way;
        EXPECT_TRUE(editor.text().string().endsWith(QStringLiteral("fin"))) << way;
        // These are the formats the layout adds for display, not ones stored in the document,
        // where the text has no colour. Without them the last paragraph wouldn't follow the light
        // palette.
        const QList<QTextLayout::FormatRange> shownAs = editor.document()->lastBlock().layout()->formats();
        ASSERT_FALSE(shownAs.isEmpty()) << way;
        EXPECT_EQ(shownAs.first().format.foreground().color(), QColor(230, 230, 230)) << way;
        editor.setFocus();
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&editor, QStringLiteral(" !"));
        EXPECT_TRUE(editor.text().string().endsWith(QStringLiteral("fin !"))) << way;
        EXPECT_TRUE(editor.viewport()->rect().contains(editor.cursorRect().center())) << way;
    }
}

} // namespace
