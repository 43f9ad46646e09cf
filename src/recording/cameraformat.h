#pragma once

#include "engine/enginetypes.h"

#include <QSize>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace lisorel {

// One way the camera can deliver pictures: their size and the highest frame
// rate it gives at that size.
struct CameraFormat {
    QSize size;
    double maxFrameRate = 0;
    bool operator==(const CameraFormat&) const = default;
};

// The first format of the greatest height; none without formats.
std::optional<QSize> tallestResolution(const std::vector<CameraFormat>& formats);

// The format a take of `quality` records with, as an index into `formats`: the
// first of the tallest formats within the quality's height limit, else the
// first of the smallest; then, of the formats of that very size, the one with
// the highest frame rate (the first on equal rates). Only heights choose the
// size. None without formats.
std::optional<std::size_t> takeFormat(const std::vector<CameraFormat>& formats, RecordingQuality quality);

// The format shown between takes: the size nearest 640×480, then its highest
// frame rate.
std::optional<std::size_t> previewFormat(const std::vector<CameraFormat>& formats);

// "1920×1080".
QString resolutionText(const QSize& size);

} // namespace lisorel
