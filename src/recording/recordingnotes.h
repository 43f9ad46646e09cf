#pragma once

#include "derush/derushnote.h"

#include <QJsonValue>

#include <optional>

namespace lisorel {

// The review notes of an entry, in the derush review's own form.
using RecordingNotes = DerushNotes;

// None when the value is not an array or one note is unreadable (the whole
// library file then is).
inline std::optional<RecordingNotes> recordingNotesFromJson(const QJsonValue& value) { return notesFromJson(value); }
inline QJsonValue recordingNotesToJson(const RecordingNotes& notes) { return notesToJson(notes); }
inline qsizetype recordingNoteCount(const RecordingNotes& notes) { return qsizetype(notes.size()); }

} // namespace lisorel
