/*
 * Checks how a camera's listed formats are narrowed to one: takeFormat for a recording,
 * previewFormat for the picture on screen, tallestResolution for the best size. The two choosers
 * answer an index into the given list, not a format, so the order of entries in a case matters. An
 * empty list gives nullopt from all three.
 */
#include "recording/cameraformat.h"

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

CameraFormat f(int w, int h, double fps = 30) { return {QSize(w, h), fps}; }

struct QualityCase {
    const char* what;
    std::vector<CameraFormat> formats;
    RecordingQuality quality;
    std::optional<std::size_t> chosen;
};

} // namespace

TEST(CameraFormat, TakeFormatTakesTheTallestWithinTheLimitElseTheSmallest)
{
    // Size is settled before rate. With 1080 at 5, 720 at 10, then 1080 at 30 twice, index 0 fixes
    // 1920×1080, 30 beats 5 at index 2, and the equal rate at index 3 does not replace it.
    const std::vector<QualityCase> cases = {
        {"no formats", {}, RecordingQuality::Maximum, std::nullopt},
        {"4K camera at maximum", {f(1280, 720), f(3840, 2160), f(1920, 1080)}, RecordingQuality::Maximum, 1},
        {"1080p camera at maximum", {f(640, 480), f(1920, 1080), f(1280, 720)}, RecordingQuality::Maximum, 1},
        {"first of equal heights wins, whatever its width", {f(1440, 1080), f(1920, 1080)}, RecordingQuality::High, 0},
        {"standard keeps 720 lines", {f(1920, 1080), f(1280, 720), f(640, 480)}, RecordingQuality::Standard, 1},
        {"all taller than 720: the first smallest", {f(1920, 1080), f(1280, 800), f(1200, 800)},
         RecordingQuality::Standard, 1},
        {"highest rate of the chosen size", {f(1920, 1080, 5), f(1280, 720, 10), f(1920, 1080, 30), f(1920, 1080, 30)},
         RecordingQuality::High, 2},
        {"a faster format of another width at that height is not that size",
         {f(1920, 1080, 5), f(1440, 1080, 60)}, RecordingQuality::High, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(takeFormat(c.formats, c.quality), c.chosen) << c.what;
}

TEST(CameraFormat, TallestAndPreviewFormats)
{
    EXPECT_EQ(tallestResolution({}), std::nullopt);
    EXPECT_EQ(tallestResolution({f(1280, 720), f(1920, 1080), f(1440, 1080)}), QSize(1920, 1080));

    EXPECT_EQ(previewFormat({}), std::nullopt);
    // The two 640×480 entries tie on size, so 30 frames beat 15 and the answer is index 3.
    EXPECT_EQ(previewFormat({f(1920, 1080), f(640, 480, 15), f(1280, 720), f(640, 480, 30)}), 3u);
    EXPECT_EQ(previewFormat({f(1920, 1080), f(1280, 720), f(320, 240)}), 2u);

    EXPECT_EQ(resolutionText(QSize(1920, 1080)), QStringLiteral("1920×1080"));
}
