/*
 * Passes an entry's notes to and from JSON, refusing a value that is not an array.
 */
#include "recording/recordingnotes.h"

namespace lisorel {

std::optional<RecordingNotes> recordingNotesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

QJsonValue recordingNotesToJson(const RecordingNotes& notes) { return notes; }

} // namespace lisorel
