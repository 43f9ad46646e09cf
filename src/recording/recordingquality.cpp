/*
 * Maps each recording quality to its French label, its height limit in lines and its estimated
 * megabytes per minute: at High, ten minutes come to about 1500. A value outside the three cases
 * leaves the switch and gives an empty label or 0.
 */
#include "recording/recordingquality.h"

namespace lisorel {

QString recordingQualityLabel(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::Maximum: return QStringLiteral("Maximale");
    case RecordingQuality::High: return QStringLiteral("Haute");
    case RecordingQuality::Standard: return QStringLiteral("Standard");
    }
    return {};
}

int recordingQualityHeightLimit(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::Maximum: return 2160;
    case RecordingQuality::High: return 1080;
    case RecordingQuality::Standard: return 720;
    }
    return 0;
}

int recordingQualityEstimate(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::Maximum: return 400;
    case RecordingQuality::High: return 150;
    case RecordingQuality::Standard: return 70;
    }
    return 0;
}

} // namespace lisorel
