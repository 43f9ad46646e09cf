#include "base/ui/labels.h"
#include "base/ui/textstyle.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

using namespace lisorel;

namespace {

constexpr std::array kScale{TextStyle::Title1,      TextStyle::Title2,   TextStyle::Title3,  TextStyle::Headline,
                            TextStyle::Body,        TextStyle::Callout,  TextStyle::Subheadline,
                            TextStyle::Footnote,    TextStyle::Caption,  TextStyle::Caption2};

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
    setSecondaryText(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary);
    setTextColor(label, Qt::red);
    setSecondaryText(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary);
}

TEST(Colours, AlphaMultipliesAndStaysWithinBounds)
{
    EXPECT_EQ(withAlpha(QColor(0, 0, 0, 128), 0.5).alpha(), 64);
    EXPECT_EQ(withAlpha(Qt::white, 2).alpha(), 255);
    EXPECT_EQ(withAlpha(Qt::white, -1).alpha(), 0);
}
