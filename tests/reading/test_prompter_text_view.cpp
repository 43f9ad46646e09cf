/*
 * Paints a text view into an image and judges it by counting pixels of a given colour. Text,
 * column width, font size and colour go in through setInputs, which also sizes the view, so it
 * must come before any painting. The height comes from the controller's layout, and the highlight
 * is set on the controller, not on the view.
 */
#include "base/manualtime.h"
#include "reading/ui/prompter_text_view.h"

#include <QImage>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

// Each match adds 1, as the bool result converts to int.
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
    ManualClock clock;
    ManualScheduler scheduler(&clock);
    PrompterTextController controller(scheduler);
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
    // The bounds are loose, so the softened edges of letters need not match an exact colour.
    const auto white = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const auto green = [](QColor c) { return c.green() > 150 && c.red() < 120 && c.blue() < 150; };
    const QImage plainImage = render();
    EXPECT_GT(countPixels(plainImage, white), 100);
    EXPECT_EQ(countPixels(plainImage, green), 0);

    // Characters 0 to 6 are "Bonjour". The letters themselves turn green, so the white count must
    // drop as well.
    controller.highlightWord(TextRange{0, 7});
    const QImage highlighted = render();
    EXPECT_GT(countPixels(highlighted, green), 50);
    EXPECT_LT(countPixels(highlighted, white), countPixels(plainImage, white));

    // The same inputs again change nothing; a wider column reflows and resizes.
    const int version = controller.textVersion();
    view.setInputs(inputs);
    EXPECT_EQ(controller.textVersion(), version);
    inputs.columnWidth = 900;
    view.setInputs(inputs);
    EXPECT_EQ(view.width(), 900);
}

} // namespace
} // namespace lisorel::test
