/*
 * Checks the size, position, dragging and saving of the camera vignette. Its width follows from
 * the size index and the viewport. The stored offset may lie outside the reading area, and
 * clampedCameraOffset gives the one that is drawn. A drag changes the stored offset, and ending it
 * clamps and saves the result.
 */
#include "enginefixture.h"

#include <limits>

namespace lisorel::test {
namespace {

using VignetteTest = EngineTest;

TEST_F(VignetteTest, WidthForEachSize)
{
    struct Case {
        int index;
        double width, height, bar;
        double expected;
    };
    // Sizes 0 to 2 have fixed widths. The expected values for size 3 follow the smaller of width −
    // 24 and (height − bar − 24) × 16/9, but at least 160: 1200 gives 1176, while 150 would give
    // 126 and so becomes 160. A height that is not a number also ends at 160.
    for (const Case& c : {Case{0, 1200, 800, 60, 160}, Case{1, 1200, 800, 60, 240}, Case{2, 1200, 800, 60, 360},
                          Case{3, 1200, 800, 60, 1176}, Case{3, 2000, 800, 60, (800 - 60 - 24) * 16.0 / 9},
                          Case{3, 150, 800, 60, 160}, Case{3, 1200, std::numeric_limits<double>::quiet_NaN(), 0, 160}}) {
        SCOPED_TRACE(c.index);
        engine().settings().setCameraSizeIndex(c.index);
        engine().setViewportWidth(c.width);
        engine().setViewportHeight(c.height);
        engine().setBottomInset(c.bar);
        EXPECT_DOUBLE_EQ(engine().cameraWidth(), c.expected);
    }
}

TEST_F(VignetteTest, TheOffsetStaysWithinTheReadingArea)
{
    engine().setViewportWidth(1000);
    engine().setViewportHeight(700);
    engine().setBottomInset(100);
    struct Case {
        int index;
        QSizeF stored;
        QSizeF drawn;
    };
    // Zero is the right and bottom limit, and negative values move left and up. Size 1 is 240
    // wide, so the left limit is −(1000 − 240 − 24) = −736. Size 0 is 160 by 90, so the top limit
    // is −(700 − 100 − 90 − 24) = −486. Size 3 is drawn at zero whatever is stored.
    for (const Case& c : {Case{1, {-900, 50}, {-736, 0}}, Case{1, {-100, -200}, {-100, -200}},
                          Case{0, {-2000, -2000}, {-816, -486}}, Case{3, {-100, -100}, {0, 0}}}) {
        engine().settings().setCameraSizeIndex(c.index);
        engine().settings().setCameraOffset(c.stored);
        const QSizeF drawn = engine().clampedCameraOffset();
        EXPECT_EQ(drawn.width(), c.drawn.width()) << c.index;
        EXPECT_EQ(drawn.height(), c.drawn.height()) << c.index;
    }
    // Too narrow for the vignette: it cannot move sideways.
    engine().setViewportWidth(200);
    // 200 − 360 − 24 is negative; the range must shrink to zero, not turn around.
    engine().settings().setCameraSizeIndex(2);
    engine().settings().setCameraOffset(QSizeF(-50, 0));
    EXPECT_EQ(engine().clampedCameraOffset().width(), 0);
}

TEST_F(VignetteTest, DragAndSave)
{
    engine().setViewportWidth(1000);
    engine().setViewportHeight(700);
    engine().settings().setCameraSizeIndex(0);
    engine().settings().setCameraOffset(QSizeF(-10, -10));
    engine().dragCamera(-50, -30);
    EXPECT_EQ(engine().settings().cameraOffset(), QSizeF(-60, -40));
    EXPECT_EQ(engine().cameraDragOrigin(), QSizeF(-10, -10));
    // Drag distances count from the origin of the drag, not from the last call: −10 + 500 = 490,
    // where adding to −60 would give 440.
    engine().dragCamera(500, 0); // past the right edge: stored as is, drawn at 0
    EXPECT_EQ(engine().settings().cameraOffset().width(), 490);
    EXPECT_EQ(engine().clampedCameraOffset().width(), 0);
    EXPECT_FALSE(defaults.contains(QStringLiteral("prompter.cameraDX")));
    engine().endCameraDrag();
    EXPECT_FALSE(engine().cameraDragOrigin());
    EXPECT_EQ(engine().settings().cameraOffset(), QSizeF(0, -10));
    EXPECT_EQ(defaults.number(QStringLiteral("prompter.cameraDX")), 0);
    EXPECT_EQ(defaults.number(QStringLiteral("prompter.cameraDY")), -10);

    // A drag begun with the stored offset out of bounds starts from the drawn one.
    engine().settings().setCameraOffset(QSizeF(-5000, 0));
    // An empty drag is enough to replace −5000 with the drawn −816, that is −(1000 − 160 − 24).
    engine().dragCamera(0, 0);
    EXPECT_EQ(engine().settings().cameraOffset(), engine().clampedCameraOffset());
    EXPECT_EQ(engine().settings().cameraOffset().width(), -816);
}

TEST_F(VignetteTest, ClickCyclesTheSizes)
{
    std::vector<int> sizes;
    engine().settings().setCameraOffset(QSizeF(-30, -20));
    // Five steps go once round the four sizes and one further, which covers the wrap from 3 to 0.
    for (int i = 0; i < 5; ++i) {
        engine().cycleCameraSize();
        sizes.push_back(engine().settings().cameraSizeIndex());
        EXPECT_EQ(defaults.number(QStringLiteral("prompter.cameraSize")), sizes.back());
    }
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(engine().settings().cameraOffset(), QSizeF(-30, -20));
    EXPECT_FALSE(engine().toastMessage());
}

} // namespace
} // namespace lisorel::test
