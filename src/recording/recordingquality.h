#pragma once

#include "base/enumtext.h"
#include "engine/enginetypes.h"

namespace lisorel {

// What the recording panel shows of each quality, in the order it lists them.
inline constexpr auto kRecordingQualityLabel = enumTable<RecordingQuality, QStringView>(
    {{RecordingQuality::Maximum, u"Maximale"}, {RecordingQuality::High, u"Haute"},
     {RecordingQuality::Standard, u"Standard"}});
// Tallest picture a take of that quality records, in lines.
inline constexpr auto kRecordingQualityHeightLimit = enumTable<RecordingQuality, int>(
    {{RecordingQuality::Maximum, 2160}, {RecordingQuality::High, 1080}, {RecordingQuality::Standard, 720}});
// The size shown to the user, in megabytes per minute (a fixed estimate).
inline constexpr auto kRecordingQualityEstimate = enumTable<RecordingQuality, int>(
    {{RecordingQuality::Maximum, 400}, {RecordingQuality::High, 150}, {RecordingQuality::Standard, 70}});

} // namespace lisorel
