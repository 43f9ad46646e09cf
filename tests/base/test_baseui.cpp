/*
 * Checks the text styles, the label helpers and the alpha helper of the base interface. Fonts are
 * compared by size relative to a base font, and label colours against the secondary colour of the
 * parent's palette. The accent test draws the same capitals twice, once freely on an image and
 * once through a label, and compares the heights of the ink.
 */
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

using namespace lisorel;

namespace {

// Listed from largest to smallest: the test compares each style with the one before it, so the
// order matters.
constexpr std::array kScale{TextStyle::Title1,      TextStyle::Title2,   TextStyle::Title3,  TextStyle::Headline,
                            TextStyle::Body,        TextStyle::Callout,  TextStyle::Subheadline,
                            TextStyle::Footnote,    TextStyle::Caption,  TextStyle::Caption2};

// QFont gives -1 for the unit it was not set in, so the point size is used only when it is
// positive.
double size(const QFont& font) { return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize(); }

} // namespace

TEST(TextStyle, TheScaleRunsFromTitlesDownToCaptionsForPointAndPixelFonts)
{
    QFont points;
    points.setPointSizeF(9);
    QFont pixels;
    pixels.setPixelSize(20);
    for (const QFont& base : {points, pixels}) {
        EXPECT_EQ(size(textStyleFont(TextStyle::Body, base)), size(base));
        EXPECT_GT(size(textStyleFont(TextStyle::Title1, base)), size(base));
        EXPECT_LT(size(textStyleFont(TextStyle::Caption2, base)), size(base));
        // Neighbours may be equal, since small sizes can round to the same value; only the ends of
        // the scale must differ strictly from the body.
        for (std::size_t i = 1; i < kScale.size(); ++i)
            EXPECT_LE(size(textStyleFont(kScale[i], base)), size(textStyleFont(kScale[i - 1], base))) << i;
    }
    EXPECT_EQ(textStyleFont(TextStyle::Headline, points).weight(), QFont::DemiBold);
    EXPECT_EQ(textStyleFont(TextStyle::Headline, points, QFont::Bold).weight(), QFont::Bold);
}

TEST(Labels, SecondaryTextFadesOnceWhatWasSetBefore)
{
    QWidget parent;
    QLabel* label = plainLabel(QStringLiteral("<b>pas du balisage</b>"), &parent);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    const QColor secondary = secondaryColor(parent.palette());
    setSecondaryText(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary);
    // A second call must not fade the faded colour again.
    setSecondaryText(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary);
    // After a colour of its own, the label returns to the parent's secondary colour, not to a
    // faded red.
    setTextColor(label, Qt::red);
    setSecondaryText(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary);
}

namespace {

// The rows of `image` that hold ink (pixels darker than its background, read at
// its bottom right corner): how tall the drawn text is.
int inkHeight(const QImage& image)
{
    // The background is read from the image because a label's need not be white. On white, grey
    // 255, a pixel counts as ink below 215, which leaves out the faintest smoothed edges.
    const int background = qGray(image.pixel(image.width() - 1, image.height() - 1));
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < background - 40) {
                // One dark pixel is enough for a row: the first such row stays the top, while the
                // bottom moves down with each.
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    // Both end rows count, so ink on rows 12 to 20 is 9 high; a blank image gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

// At small sizes the accent of É rises above the line's ascent, where the
// label's top used to cut it: the label shows capitals as tall as they are.
TEST(Labels, TheAccentsOfCapitalsAreWholeInSmallType)
{
    const QString capitals = QStringLiteral("ÉÊÀ ÉCRAN VIDÉO");
    for (const double points : {6.0, 7.0, 7.2, 8.0, 9.0, 10.0, 12.0}) {
        for (const bool wrap : {false, true}) {
            QWidget window;
            QFont font = window.font();
            font.setPointSizeF(points);
            QImage drawn(400, 100, QImage::Format_RGB32);
            drawn.fill(Qt::white);
            {
                QPainter painter(&drawn);
                painter.setFont(font);
                painter.setPen(Qt::black);
                // The y given here is the baseline, so 60 pixels are free above it and no accent
                // is cut in the reference drawing.
                painter.drawText(10, 60, capitals);
            }
            QLabel* label = plainLabel(capitals, &window, wrap);
            label->setFont(font);
            // A caller's margins on the other sides keep that room.
            QMargins margins = label->contentsMargins();
            margins.setLeft(4);
            label->setContentsMargins(margins);
            const int width = label->sizeHint().width() + 20;
            // A wrapping label's height depends on the width it gets, so it is asked for that
            // width.
            label->resize(width, wrap ? label->heightForWidth(width) : label->sizeHint().height());
            EXPECT_EQ(inkHeight(label->grab().toImage()), inkHeight(drawn)) << points << " pt, wrap " << wrap;
        }
    }
}

TEST(Colours, AlphaMultipliesAndStaysWithinBounds)
{
    // Half of 128 is 64; the factors 2 and -1 would leave the range and are held at 255 and 0.
    EXPECT_EQ(withAlpha(QColor(0, 0, 0, 128), 0.5).alpha(), 64);
    EXPECT_EQ(withAlpha(Qt::white, 2).alpha(), 255);
    EXPECT_EQ(withAlpha(Qt::white, -1).alpha(), 0);
}
