#include "engine/prompterengine.h"
#include "engine/promptertextcontroller.h"
#include "support/enginetestservices.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

using Text = PrompterTextController::Text;

Text plain(const QString& text) { return std::make_shared<const AttributedText>(AttributedText::plain(text)); }

class TextControllerTest : public ::testing::Test, protected EngineTestServices {
protected:
    // Lays the text out at `width` in `fontSize`-point type, white on dark.
    bool show(const Text& text, double width = 700, double fontSize = 64)
    {
        return controller.update(text, width, Qt::white, options, fontSize);
    }
    // The top of the first occurrence of `word` in the shown text.
    std::optional<double> topOf(const QString& shown, const QString& word)
    {
        return controller.yPosition(int(shown.indexOf(word)), int(word.size()));
    }

    PrompterTextController controller{services()};
    TextColoring::Options options;
};

TEST_F(TextControllerTest, NothingBeforeTheFirstText)
{
    EXPECT_EQ(controller.textVersion(), 0);
    EXPECT_FALSE(controller.yPosition(0, 3));
    EXPECT_TRUE(controller.lineFragments().empty());
    EXPECT_EQ(controller.usedHeight(), 0);
    controller.highlightWord(TextRange{0, 3});
    EXPECT_FALSE(controller.highlightedRange());
}

TEST_F(TextControllerTest, WordTopsFollowTheLines)
{
    const QString text = QStringLiteral("un deux trois\nquatre cinq\n\nsix");
    show(plain(text));
    EXPECT_EQ(topOf(text, "un"), 0.0);
    EXPECT_EQ(topOf(text, "trois"), 0.0);
    const double second = *topOf(text, "quatre");
    EXPECT_GT(second, 60);
    EXPECT_EQ(topOf(text, "cinq"), second);
    EXPECT_GT(*topOf(text, "six"), 2 * second);
    // Empty, negative or past the end: none.
    EXPECT_FALSE(controller.yPosition(0, 0));
    EXPECT_FALSE(controller.yPosition(-1, 2));
    EXPECT_FALSE(controller.yPosition(int(text.size()) - 1, 2));

    // The empty line gives no minimap line; the used height covers all four lines.
    const std::vector<MinimapLine> lines = controller.lineFragments();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].y, 0);
    EXPECT_EQ(lines[1].y, second);
    EXPECT_GT(lines[0].width, lines[1].width);
    EXPECT_GE(controller.usedHeight(), lines[2].y + lines[2].height - 0.01);
}

TEST_F(TextControllerTest, ANarrowColumnWrapsAndALargerFontGrows)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("mot%1 ").arg(i);
    show(plain(text), 700, 64);
    const double wide = controller.usedHeight();
    const std::size_t wideLines = controller.lineFragments().size();
    EXPECT_GT(wideLines, 10u);
    show(plain(text), 350, 64);
    EXPECT_GT(controller.lineFragments().size(), wideLines);
    EXPECT_GT(controller.usedHeight(), wide);
    // Every line is within the column.
    for (const MinimapLine& line : controller.lineFragments())
        EXPECT_LE(line.x + line.width, 350.5);

    const Text same = plain(text);
    show(same, 700, 32);
    const double small = controller.usedHeight();
    show(same, 700, 96);
    EXPECT_GT(controller.usedHeight(), 2 * small);
}

TEST_F(TextControllerTest, AnUnchangedRedrawCostsNothing)
{
    const Text source = plain(QStringLiteral("Bonjour à tous"));
    EXPECT_TRUE(show(source));
    const Text copy = controller.normalizedText(source, Qt::white, options, 64);
    EXPECT_EQ(controller.textVersion(), 1);
    QSignalSpy layout(&controller, &PrompterTextController::layoutChanged);
    EXPECT_FALSE(show(source));
    EXPECT_EQ(controller.normalizedText(source, Qt::white, options, 64), copy);
    EXPECT_EQ(controller.textVersion(), 1);
    EXPECT_EQ(layout.count(), 0);

    // Any change of the four inputs makes a new copy.
    EXPECT_TRUE(show(source, 700, 64.5));
    EXPECT_EQ(controller.textVersion(), 2);
    EXPECT_TRUE(controller.update(source, 700, Qt::yellow, options, 64.5));
    TextColoring::Options other = options;
    other.boldWeight = 3;
    EXPECT_TRUE(controller.update(source, 700, Qt::yellow, other, 64.5));
    EXPECT_TRUE(show(plain(QStringLiteral("Bonjour à tous"))));
    EXPECT_EQ(controller.textVersion(), 5);
    // A width change reflows without a new text.
    controller.setColumnWidth(300);
    EXPECT_EQ(layout.count(), 5);
    EXPECT_EQ(controller.textVersion(), 5);
}

TEST_F(TextControllerTest, TheCopyIsAtTheReadingSizeWithFamilyAndTraitsKept)
{
    AttributedText text = AttributedText::plain(QStringLiteral("titre corps"));
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font = TextFont{QStringLiteral("DejaVu Serif"), 12, true, false};
    text.setAttributes(0, 5, bold);
    TextAttributes none;
    text.setAttributes(6, 5, none);
    const Text copy = controller.normalizedText(std::make_shared<const AttributedText>(text), Qt::white, options, 50);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->string(), text.string());
    const TextFont first = *copy->attributesAt(0).font;
    EXPECT_EQ(first.family, QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(first.bold);
    EXPECT_EQ(first.pointSize, 50);
    EXPECT_EQ(copy->attributesAt(7).font->pointSize, 50);
    EXPECT_TRUE(copy->attributesAt(7).font->isSystem());
}

TEST_F(TextControllerTest, TheRecognisedWordIsAPaintTimeDecoration)
{
    const QString text = QStringLiteral("un deux trois quatre");
    show(plain(text));
    const QString before = controller.document().toPlainText();
    controller.highlightWord(TextRange{3, 4});
    ASSERT_EQ(controller.decorations().size(), 1);
    const auto& selection = controller.decorations().front();
    EXPECT_EQ(selection.cursor.selectionStart(), 3);
    EXPECT_EQ(selection.cursor.selectionEnd(), 7);
    EXPECT_EQ(selection.format.foreground().color(), PrompterTextController::highlightColor());
    EXPECT_EQ(controller.textVersion(), 1);
    EXPECT_EQ(controller.document().toPlainText(), before);

    controller.highlightWord(std::nullopt);
    EXPECT_TRUE(controller.decorations().empty());
    EXPECT_FALSE(controller.highlightedRange());

    // A range beyond a shorter new text is kept but not painted; a new word is.
    controller.highlightWord(TextRange{14, 6});
    show(plain(QStringLiteral("un deux")));
    EXPECT_EQ(controller.highlightedRange(), (TextRange{14, 6}));
    EXPECT_TRUE(controller.decorations().empty());
    controller.highlightWord(TextRange{0, 2});
    EXPECT_EQ(controller.decorations().size(), 1);
}

TEST_F(TextControllerTest, ANewTextShowsNoRecognisedWordUntilTheNextOne)
{
    show(plain(QStringLiteral("un deux trois quatre")));
    controller.highlightWord(TextRange{3, 4});
    ASSERT_EQ(controller.decorations().size(), 1);

    // After a peer's edit the old range covers other characters ("ro u"): the
    // new copy is shown without green, though the range is still remembered.
    show(plain(QStringLiteral("zéro un deux trois")));
    EXPECT_EQ(controller.highlightedRange(), (TextRange{3, 4}));
    EXPECT_TRUE(controller.decorations().empty());
    // A new size is a new copy too.
    controller.highlightWord(TextRange{5, 2});
    ASSERT_EQ(controller.decorations().size(), 1);
    show(plain(QStringLiteral("zéro un deux trois")), 700, 48);
    EXPECT_TRUE(controller.decorations().empty());

    // The next highlight paints again, the same range included.
    controller.highlightWord(TextRange{5, 2});
    ASSERT_EQ(controller.decorations().size(), 1);
    EXPECT_EQ(controller.decorations().front().cursor.selectionStart(), 5);
}

TEST_F(TextControllerTest, ThePeerEditMarkShowsForSixSeconds)
{
    show(plain(QStringLiteral("avant")));
    controller.setPendingChangeMark(TextRange{0, 2});
    show(plain(QStringLiteral("un deux trois")));
    EXPECT_FALSE(controller.pendingChangeMark());
    EXPECT_EQ(controller.changeMark(), (TextRange{0, 2}));
    ASSERT_EQ(controller.decorations().size(), 1);
    EXPECT_EQ(controller.decorations().front().format.background().color(), PrompterTextController::changeMarkColor());

    // A second edit 4 s later is cleared with the first, 6 s after the first.
    scheduler.advance(4);
    controller.setPendingChangeMark(TextRange{3, 4});
    show(plain(QStringLiteral("un deux trois quatre")));
    EXPECT_EQ(controller.changeMark(), (TextRange{3, 4}));
    scheduler.advance(2);
    EXPECT_FALSE(controller.changeMark());
    EXPECT_TRUE(controller.decorations().empty());
    scheduler.advance(10);

    // A mark past the end of the new text is dropped.
    controller.setPendingChangeMark(TextRange{10, 30});
    show(plain(QStringLiteral("court")));
    EXPECT_FALSE(controller.pendingChangeMark());
    EXPECT_FALSE(controller.changeMark());
}

// A large text: many short paragraphs, the hardest to lay out.
QString largeText(const QString& word)
{
    QString text;
    while (text.size() < PrompterTextController::kLaidOutInStepsFrom)
        text += word + QStringLiteral(" du texte, ligne %1.\n").arg(text.size());
    return text;
}

// A large text is made ready while the window goes on painting: the text shown
// before stays in place until the new one is laid out to its end, the event loop
// turning meanwhile, and its lines are those of the whole text laid out at once.
TEST_F(TextControllerTest, ALargeTextIsShownOnceLaidOutInSteps)
{
    show(plain(QStringLiteral("Bonjour à tous")));
    const Text large = plain(largeText(QStringLiteral("Une")));
    QSignalSpy layout(&controller, &PrompterTextController::layoutChanged);
    EXPECT_FALSE(show(large));
    EXPECT_TRUE(controller.isPreparing());
    EXPECT_EQ(controller.textVersion(), 1);
    EXPECT_EQ(controller.shownText()->string(), QStringLiteral("Bonjour à tous"));
    EXPECT_FALSE(show(large)); // already on its way

    int turns = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++turns; });
    loop.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60000));
    EXPECT_GT(turns, 1);
    EXPECT_EQ(controller.textVersion(), 2);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(controller.shownText()->string(), large->string());
    EXPECT_GT(controller.pieceCount(), 1);
}

// The text is laid out in pieces, each in a document of its own; the lines are
// where one document would put them: paragraphs cut between pieces, a paragraph
// longer than a piece cut after a space, spacing between paragraphs kept.
TEST_F(TextControllerTest, APiecedTextHasTheLinesOfTheWholeText)
{
    AttributedText text;
    TextAttributes spaced = AttributedText::defaultAttributes();
    spaced.paragraph = ParagraphStyle{};
    spaced.paragraph->spacingBefore = 20;
    spaced.paragraph->spacingAfter = 8;
    for (int i = 0; text.length() < 2 * PrompterTextController::kPieceCharacters; ++i)
        text.append(QStringLiteral("Réplique %1, assez longue pour faire deux lignes à l'écran.\n").arg(i),
                    (i % 3) ? AttributedText::defaultAttributes() : spaced);
    QString paragraph;
    while (paragraph.size() < 5 * PrompterTextController::kPieceCharacters / 2)
        paragraph += QStringLiteral("un très long paragraphe sans fin ");
    text.append(paragraph, AttributedText::defaultAttributes());
    const Text source = std::make_shared<const AttributedText>(text);
    show(source, 700, 40);
    ASSERT_EQ(controller.textVersion(), 1); // under the size laid out in steps
    EXPECT_GE(controller.pieceCount(), 4);

    QTextDocument whole;
    setLayoutMargin(whole, 0);
    setLayoutWidth(whole, 700);
    controller.normalizedText(source, Qt::white, options, 40)->writeTo(whole);
    whole.documentLayout()->blockBoundingRect(whole.lastBlock());
    for (QTextBlock block = whole.begin(); block.isValid(); block = block.next()) {
        const double top = whole.documentLayout()->blockBoundingRect(block).top();
        ASSERT_EQ(controller.yPosition(block.position(), 1), top) << block.position();
    }
    // The cut paragraph ends a line early at each cut: at most one line more a cut.
    const double lineHeight = controller.lineFragments().front().height;
    EXPECT_NEAR(controller.usedHeight(), whole.size().height(), 3 * lineHeight);
}

// A new width or a newer text while one is made ready: only the last wish is shown.
TEST_F(TextControllerTest, ALargeTextFollowsTheLastWidthAndTheLastText)
{
    const Text first = plain(largeText(QStringLiteral("Une")));
    show(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60000));
    const double wide = controller.usedHeight();

    // A narrower column: the old lines stay until the new ones are all there.
    controller.setColumnWidth(350);
    EXPECT_TRUE(controller.isPreparing());
    EXPECT_EQ(controller.usedHeight(), wide);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60000));
    EXPECT_GT(controller.usedHeight(), wide);
    for (const MinimapLine& line : controller.lineFragments())
        ASSERT_LE(line.x + line.width, 350.5);

    const Text second = plain(largeText(QStringLiteral("Deux")));
    const Text third = plain(largeText(QStringLiteral("Trois")));
    show(second, 350);
    show(third, 350);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60000));
    EXPECT_EQ(controller.shownText(), controller.normalizedText(third, Qt::white, options, 64));
    const int version = controller.textVersion();
    // A small text in the meantime is shown at once, and the large one never.
    show(first, 350);
    EXPECT_TRUE(show(plain(QStringLiteral("Court")), 350));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.shownText()->string(), QStringLiteral("Court"));
    EXPECT_EQ(controller.textVersion(), version + 1);
    EXPECT_FALSE(controller.isPreparing());
}

// Qt's layout gives up on its own past 2^23 points (and loops for ever without a
// page height); a text taller than that, in large type, has all its lines.
TEST_F(TextControllerTest, ATextTallerThanQtCountsHasAllItsLines)
{
    const Text tall = plain(QStringLiteral("x\n").repeated(14000) + QStringLiteral("fin"));
    show(tall, 700, 400);
    ASSERT_EQ(controller.textVersion(), 1);
    const std::optional<double> last = controller.yPosition(int(tall->string().size()) - 3, 3);
    ASSERT_TRUE(last);
    EXPECT_GT(*last, 1 << 23);
    EXPECT_GT(controller.usedHeight(), *last);
    EXPECT_EQ(controller.lineFragments().size(), 14001u);

    // Taller than Qt can place, a text is laid out to its end all the same.
    const Text taller = plain(QStringLiteral("x\n").repeated(60000));
    show(taller, 700, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60000));
    EXPECT_EQ(controller.textVersion(), 2);
}

TEST_F(TextControllerTest, TheEngineMeasuresThroughTheController)
{
    const std::unique_ptr<PrompterEngine> measured = makeEngine();
    PrompterEngine& engine = *measured;

    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("mot%1%2").arg(i).arg(i % 12 == 11 ? QStringLiteral("\n") : QStringLiteral(" "));
    engine.load(ScriptDocument::make(QStringLiteral("Essai"), clock.now()), text);
    engine.tick(0, clock.mediaTime());
    EXPECT_EQ(engine.contentHeight(), 0); // nothing laid out yet

    engine.textController().update(plain(text), engine.colWidth(), Qt::white, engine.settings().coloringOptions(),
                                   engine.fontSize());
    engine.tick(0, clock.mediaTime());
    EXPECT_EQ(engine.contentHeight(), engine.textController().usedHeight());
    EXPECT_GT(engine.contentHeight(), 1000);
    EXPECT_EQ(engine.minimapVersion(), 1);
    EXPECT_EQ(engine.minimapLines(), engine.textController().lineFragments());

    // Tops never go up along the words, and the geometry inverts on real lines.
    double previous = 0;
    for (int i = 0; i < int(engine.words().size()); ++i) {
        const std::optional<double> top = engine.wordTop(i);
        ASSERT_TRUE(top) << i;
        ASSERT_GE(*top, previous);
        previous = *top;
    }
    for (double y = 200; y < engine.contentHeight() - 100; y += 97)
        EXPECT_NEAR(engine.offsetForWord(engine.fractionalWord(y)), y, 1e-6) << y;
    // A line top leads to the first word of that line.
    const int first = engine.wordIndex(*engine.wordTop(120));
    EXPECT_LE(first, 120);
    EXPECT_EQ(engine.wordTop(first), engine.wordTop(120));
    EXPECT_NE(engine.wordTop(first - 1), engine.wordTop(120));
}

} // namespace
} // namespace lisorel::test
