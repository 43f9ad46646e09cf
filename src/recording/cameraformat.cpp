/*
 * Picks camera formats from a device's list: one for the preview, one for a take, and the size of
 * the tallest. Each choice is a scan that keeps the earliest of equals, and the preview and take
 * choices then look for a faster format of the same size. An empty list gives no value.
 */
#include "recording/cameraformat.h"

#include "recording/recordingquality.h"

#include <cstdlib>

namespace lisorel {

namespace {

// Of the formats with the size of formats[chosen], the first with the highest rate.
std::size_t fastestOfSize(const std::vector<CameraFormat>& formats, std::size_t chosen)
{
    // The callers pass the first format of its size, so at equal rates the earliest in the list is
    // kept.
    std::size_t best = chosen;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].size == formats[chosen].size && formats[i].maxFrameRate > formats[best].maxFrameRate)
            best = i;
    }
    return best;
}

// The first format for which `better(candidate, best)` never held.
template <class Better>
std::optional<std::size_t> firstBest(const std::vector<CameraFormat>& formats, Better better)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (!best || better(formats[i], formats[*best]))
            best = i;
    }
    return best;
}

} // namespace

std::optional<QSize> tallestResolution(const std::vector<CameraFormat>& formats)
{
    const auto best = firstBest(formats, [](const CameraFormat& a, const CameraFormat& b) {
        return a.size.height() > b.size.height();
    });
    if (!best)
        return std::nullopt;
    return formats[*best].size;
}

std::optional<std::size_t> takeFormat(const std::vector<CameraFormat>& formats, RecordingQuality quality)
{
    const int limit = kRecordingQualityHeightLimit.valueOf(quality);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const int h = formats[i].size.height();
        if (h <= limit && (!best || h > formats[*best].size.height()))
            best = i;
    }
    // Either no format is within the limit or the list is empty: with a limit of 1080 and heights
    // of 2160 and 1440, 1440 is taken.
    if (!best) {
        best = firstBest(formats, [](const CameraFormat& a, const CameraFormat& b) {
            return a.size.height() < b.size.height();
        });
    }
    if (!best)
        return std::nullopt;
    return fastestOfSize(formats, *best);
}

std::optional<std::size_t> previewFormat(const std::vector<CameraFormat>& formats)
{
    // The differences in width and height are summed: 640 by 360 is 120 away and 800 by 600 is 280
    // away, so 640 by 360 wins.
    const auto distance = [](const CameraFormat& f) {
        return std::abs(f.size.width() - 640) + std::abs(f.size.height() - 480);
    };
    const auto best = firstBest(formats, [&](const CameraFormat& a, const CameraFormat& b) {
        return distance(a) < distance(b);
    });
    if (!best)
        return std::nullopt;
    return fastestOfSize(formats, *best);
}

QString resolutionText(const QSize& size)
{
    return QString::number(size.width()) + QChar(0x00D7) + QString::number(size.height());
}

} // namespace lisorel
