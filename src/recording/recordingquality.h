#pragma once

#include "engine/enginetypes.h"

#include <QString>

#include <array>

namespace lisorel {

// The qualities in the order the recording panel lists them.
inline constexpr std::array<RecordingQuality, 3> kRecordingQualities = {
    RecordingQuality::Maximum, RecordingQuality::High, RecordingQuality::Standard};

QString recordingQualityLabel(RecordingQuality quality); // "Maximale", "Haute", "Standard"
// Tallest picture a take of that quality records: 2160, 1080 or 720 lines.
int recordingQualityHeightLimit(RecordingQuality quality);
// The size shown to the user, in megabytes per minute (a fixed estimate).
int recordingQualityEstimate(RecordingQuality quality);

} // namespace lisorel
