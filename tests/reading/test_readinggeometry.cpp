#include "reading/readinggeometry.h"
#include "script/textcoloring.h"

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

using namespace MinimapGeometry;

TEST(MinimapGeometryTest, ScaleBandMarkerAndSeek)
{
    // A tall text shrinks to fit; a short one stays at 12 %.
    EXPECT_DOUBLE_EQ(minimapScale(10000, 500), 0.05);
    EXPECT_DOUBLE_EQ(minimapScale(1000, 500), 0.12);
    EXPECT_DOUBLE_EQ(minimapScale(0, 500), 0);
    EXPECT_DOUBLE_EQ(minimapScale(1000, 0), 0);

    const Band band = viewportBand(2000, 0.22 * 800, 800, 10000, 500);
    EXPECT_NEAR(band.top, 91.2, 1e-9);
    EXPECT_NEAR(band.height, 40, 1e-9);
    EXPECT_DOUBLE_EQ(markerPosition(2000, 10000, 500), 100);

    // At the top the band's start is clamped, so it is shorter than a view.
    const Band atTop = viewportBand(0, 0.22 * 800, 800, 10000, 500);
    EXPECT_DOUBLE_EQ(atTop.top, 0);
    EXPECT_LT(atTop.height, 40);
    // Before the first layout everything is at the top and seeks go to 0.
    EXPECT_EQ(viewportBand(0, 176, 800, 0, 500), (Band{0, 0}));
    EXPECT_DOUBLE_EQ(markerPosition(500, 0, 500), 0);
    EXPECT_DOUBLE_EQ(contentY(300, 0, 500), 0);

    // A click below a short text's drawing seeks to its end.
    EXPECT_DOUBLE_EQ(contentY(300, 1000, 500), 1000);
    EXPECT_DOUBLE_EQ(contentY(40, 10000, 500), 800);
    EXPECT_DOUBLE_EQ(contentY(-5, 10000, 500), 0);
}

TEST(MinimapGeometryTest, LinesBecomePillsOnTheCanvasWidth)
{
    // Canvas 112 wide: the column maps onto 100 points, 6 from each side.
    const QRectF half = lineBar(MinimapLine{1000, 80, 70, 350}, 0.05, 700, 112);
    EXPECT_DOUBLE_EQ(half.x(), 16);
    EXPECT_DOUBLE_EQ(half.y(), 50);
    EXPECT_DOUBLE_EQ(half.width(), 50);
    EXPECT_DOUBLE_EQ(half.height(), 80 * 0.05 * 0.6);
    // Wider than the column: the full width; a sliver still 1 × 0.8.
    EXPECT_DOUBLE_EQ(lineBar(MinimapLine{0, 80, 0, 900}, 0.05, 700, 112).width(), 100);
    const QRectF sliver = lineBar(MinimapLine{0, 5, 0, 1}, 0.05, 700, 112);
    EXPECT_DOUBLE_EQ(sliver.width(), 1);
    EXPECT_DOUBLE_EQ(sliver.height(), 0.8);
}

TEST(ReadingLayoutTest, ReadingLinePanelAndCue)
{
    using namespace ReadingLayout;
    EXPECT_DOUBLE_EQ(cursorY(900, 0.22), 198);
    EXPECT_DOUBLE_EQ(textTop(900, 0.22, 0), 198);
    EXPECT_DOUBLE_EQ(textTop(900, 0.22, 5000), 198 - 5000);
    EXPECT_DOUBLE_EQ(panelInset(false, false), 0);
    EXPECT_DOUBLE_EQ(panelInset(false, true), 136);
    EXPECT_DOUBLE_EQ(panelInset(true, false), 136);
    EXPECT_DOUBLE_EQ(lineWidth(100, 136), 0);
    EXPECT_DOUBLE_EQ(lineWidth(1000, 136), 864);

    EXPECT_EQ(lineOpacity(false, false, false), 1);
    EXPECT_EQ(lineOpacity(true, false, false), 0);
    EXPECT_EQ(lineOpacity(true, true, false), 1);
    EXPECT_EQ(lineOpacity(true, false, true), 1);

    EXPECT_DOUBLE_EQ(cueBottomPadding(HudMode::Hidden, false, 40), 24);
    EXPECT_DOUBLE_EQ(cueBottomPadding(HudMode::Hidden, true, 40), 54);
    EXPECT_DOUBLE_EQ(cueBottomPadding(HudMode::Small, false, 40), 54);

    // Seconds in steps of 5, halves away from zero; nothing while stopped.
    EXPECT_EQ(cueSeconds(true, 2, 40, 16), 10);  // 12 s
    EXPECT_EQ(cueSeconds(true, 2, 40, 25), 10);  // 7.5 s
    EXPECT_EQ(cueSeconds(true, 2, 40, 26), 5);   // 7 s
    EXPECT_EQ(cueSeconds(false, 2, 40, 16), 0);
    EXPECT_EQ(cueSeconds(true, 0, 40, 16), 0);

    const QMap<QString, QString> own{{QStringLiteral("éric"), QStringLiteral("#ff8000")},
                                     {QStringLiteral("zoé"), QStringLiteral("#nope")}};
    EXPECT_EQ(cueSpeakerColor(QStringLiteral("ÉRIC"), own, 0, true), QColor(255, 128, 0));
    EXPECT_EQ(cueSpeakerColor(QStringLiteral("Zoé"), own, 0, true), QColor(0, 0, 0));
    EXPECT_EQ(cueSpeakerColor(QStringLiteral("Anne"), own, 1, true), TextColoring::speakerColor(1, true));
}

TEST(ReadingLayoutTest, TheColumnStaysClearOfTheEdgesAndThePanel)
{
    using ReadingLayout::Column;
    struct Case {
        double screen, inset, colWidth;
        Column column;
    };
    const std::vector<Case> cases = {
        {1600, 136, 700, {450, 700}},   // centred, clear of the panel
        {1600, 0, 1600, {0, 1600}},     // just fits
        {1000, 136, 700, {150, 700}},   // still centred
        {900, 136, 700, {136, 700}},    // centred it would run under the panel
        {760, 136, 1600, {136, 624}},   // wider than the room right of the panel
        {760, 0, 1600, {0, 760}},       // no panel: the whole width
        {100, 136, 700, {136, 1}},      // no room at all: one point
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadingLayout::textColumn(c.screen, c.inset, c.colWidth), c.column)
            << c.screen << " " << c.inset << " " << c.colWidth;
}

TEST(ReadingLayoutTest, VignetteRestsAboveTheBarOrFillsTheFreeArea)
{
    using namespace ReadingLayout;
    // 240 wide at rest: 12 from the right, 12 above a 60 pt bar.
    EXPECT_EQ(vignetteRect(1000, 700, 60, 136, 240, 1, 0, 0), QRectF(748, 700 - 72 - 135, 240, 135));
    EXPECT_EQ(vignetteRect(1000, 700, 60, 136, 240, 1, -100, -50), QRectF(648, 700 - 72 - 135 - 50, 240, 135));
    // The filling size is centred right of the panel and above the bar, never shifted.
    const QRectF fill = vignetteRect(1200, 800, 60, 136, 800, 3, -300, -300);
    EXPECT_DOUBLE_EQ(fill.center().x(), 136 + (1188 - 136) / 2.0);
    EXPECT_DOUBLE_EQ(fill.center().y(), (800 - 72) / 2.0);
}

} // namespace
} // namespace lisorel::test
