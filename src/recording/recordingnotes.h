#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

namespace lisorel {

// The review notes of an entry, kept exactly as the library file holds them
// (its "notes" array) until the derush notes bring their own type and codec.
using RecordingNotes = QJsonArray;

// None when the value is not an array.
std::optional<RecordingNotes> recordingNotesFromJson(const QJsonValue& value);
QJsonValue recordingNotesToJson(const RecordingNotes& notes);
inline qsizetype recordingNoteCount(const RecordingNotes& notes) { return notes.size(); }

} // namespace lisorel
