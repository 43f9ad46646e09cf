/*
 * Compares what the text view paints with what its controller draws, by rendering both into images
 * and counting pixels. Inputs set on the view give the controller its layout; the view paints that
 * layout in bands that it caches, and a highlight set on the controller empties the cache. A text
 * too tall for a widget is shown through a window that starts at an origin, so a position in the
 * view is the position in the text minus that origin.
 */
#include "reading/ui/promptertextview.h"
#include "support/testservices.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

int countPixels(const QImage& image, const std::function<bool(QColor)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

TEST(PrompterTextViewTest, SizesItselfToTheColumnAndPaintsTheHighlight)
{
    TestServices services;
    PrompterTextController controller(services);
    PrompterTextView view(controller);

    PrompterTextView::Inputs inputs;
    inputs.attributedText = std::make_shared<const AttributedText>(
        AttributedText::plain(QStringLiteral("Bonjour à tous\net bonne lecture")));
    inputs.columnWidth = 500;
    inputs.fontSize = 40;
    inputs.textColor = Qt::white;
    view.setInputs(inputs);
    EXPECT_EQ(view.width(), 500);
    EXPECT_EQ(view.height(), int(std::ceil(controller.usedHeight())));
    EXPECT_GT(view.height(), 80);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));

    auto render = [&] {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        view.render(&image);
        return image;
    };
    const auto white = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const auto green = [](QColor c) { return c.green() > 150 && c.red() < 120 && c.blue() < 150; };
    const QImage plainImage = render();
    EXPECT_GT(countPixels(plainImage, white), 100);
    EXPECT_EQ(countPixels(plainImage, green), 0);

    controller.highlightWord(TextRange{0, 7});
    const QImage highlighted = render();
    EXPECT_GT(countPixels(highlighted, green), 50);
    // The letters change colour instead of gaining a background, so white pixels are lost.
    EXPECT_LT(countPixels(highlighted, white), countPixels(plainImage, white));

    // The same inputs again change nothing; a wider column reflows and resizes.
    const int version = controller.textVersion();
    view.setInputs(inputs);
    EXPECT_EQ(controller.textVersion(), version);
    inputs.columnWidth = 900;
    view.setInputs(inputs);
    EXPECT_EQ(view.width(), 900);
}

TEST(PrompterTextViewTest, PaintsALongTextBandByBandAsTheControllerDrawsIt)
{
    TestServices services;
    PrompterTextController controller(services);
    PrompterTextView view(controller);

    QString text;
    // A line break follows every ninth word: mot8, mot17 and so on end a paragraph.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("mot%1%2").arg(i).arg(i % 9 == 8 ? QStringLiteral("\n") : QStringLiteral(" "));
    PrompterTextView::Inputs inputs;
    inputs.attributedText = std::make_shared<const AttributedText>(AttributedText::plain(text));
    inputs.columnWidth = 600;
    inputs.fontSize = 48;
    view.setInputs(inputs);
    // The part painted below ends at 3 * kTileHeight - 300, so this keeps it inside the text.
    ASSERT_GT(view.height(), 3 * PrompterTextView::kTileHeight);

    // A part of the view that spans band boundaries, as the screen scrolls it.
    const QRect part(0, PrompterTextView::kTileHeight - 300, 600, 2 * PrompterTextView::kTileHeight);
    auto viaView = [&] {
        QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(part));
        return image;
    };
    auto direct = [&] {
        QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.translate(-part.topLeft());
        controller.draw(painter, QRectF(part));
        return image;
    };
    // A pixel differs when red or green is more than 40 apart; blue is not compared. Slight
    // differences in edge shading stay under that bound.
    auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                n += std::abs(p.red() - q.red()) > 40 || std::abs(p.green() - q.green()) > 40;
            }
        return n;
    };
    const QImage first = viaView();
    EXPECT_LT(differing(first, direct()), 50);
    // The part runs from kTileHeight - 300 to 3 * kTileHeight - 300, so it touches bands 0, 1 and
    // 2.
    EXPECT_EQ(view.cachedTiles(), 3u);
    // Painting again copies the same bands.
    EXPECT_EQ(viaView(), first);

    // A recognised word on the second band shows at once.
    int word = 0;
    // Steps from word to word until one lies at least 100 below the top of the second band. A word
    // without a position counts as 0, so the search goes on past it.
    while (controller.yPosition(word, 3).value_or(0) < PrompterTextView::kTileHeight + 100)
        word = int(text.indexOf(QStringLiteral("mot"), word + 1));
    controller.highlightWord(TextRange{word, 5});
    // The whole cache goes, not just the band that holds the word; the next paint fills it again.
    EXPECT_EQ(view.cachedTiles(), 0u);
    const QImage highlighted = viaView();
    EXPECT_LT(differing(highlighted, direct()), 50);
    EXPECT_NE(highlighted, first);
}

// A widget is at most 2^24 points tall: a taller text is held from an origin
// down, and the part at the origin is painted where the text would be.
TEST(PrompterTextViewTest, ATextTallerThanAWidgetIsHeldFromAnOrigin)
{
    TestServices services;
    PrompterTextController controller(services);
    PrompterTextView view(controller);
    const QString text = QStringLiteral("x\n").repeated(28500) + QStringLiteral("fin");
    PrompterTextView::Inputs inputs;
    inputs.attributedText = std::make_shared<const AttributedText>(AttributedText::plain(text));
    inputs.columnWidth = 300;
    inputs.fontSize = 400;
    view.setInputs(inputs);
    const double used = controller.usedHeight();
    // 28501 lines must be about 589 high each to pass 16777215. A font size of 400 does not
    // guarantee that by itself, so it is asserted.
    ASSERT_GT(used, QWIDGETSIZE_MAX);
    EXPECT_EQ(view.height(), int(PrompterTextView::kWindowHeight));

    const double last = *controller.yPosition(int(text.size()) - 3, 3);
    // A position above the text must not make the origin negative, and one short of the first step
    // leaves it at 0.
    EXPECT_EQ(PrompterTextView::originFor(-100), 0);
    EXPECT_EQ(PrompterTextView::originFor(PrompterTextView::kOriginStep - 1), 0);
    view.setOrigin(PrompterTextView::originFor(last));
    ASSERT_GT(view.origin(), 0);
    // From the origin down, the view covers what is left of the text, but at most kWindowHeight.
    EXPECT_EQ(view.height(), int(std::ceil(std::min(used - view.origin(), PrompterTextView::kWindowHeight))));

    // The same 700 rows are painted twice: in view coordinates here, in text coordinates for the
    // direct drawing below. Both start 100 above "fin".
    const QRect part(0, int(last - view.origin()) - 100, 300, 700);
    QImage shown(part.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::black);
    view.render(&shown, QPoint(), QRegion(part));
    QImage direct(part.size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::black);
    {
        // The block ends the painter before the image is read.
        QPainter painter(&direct);
        painter.translate(0, -(last - 100));
        controller.draw(painter, QRectF(0, last - 100, 300, 700));
    }
    const auto white = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    EXPECT_GT(countPixels(shown, white), 1000); // "fin" in 400-point type
    EXPECT_EQ(countPixels(shown, white), countPixels(direct, white));
}

} // namespace
} // namespace lisorel::test
