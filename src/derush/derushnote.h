#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace lisorel {

// One review note of a take: a point or passage to cut, an observation, the start
// or end of the useful part, or a comment on the whole take. Stored in its
// recording's notes.
struct DerushNote {
    enum class Kind { coupe, note, debut, fin, generale };
    enum class Status { discuter, valide, refuse, fait };

    QUuid id;
    std::optional<double> t;  // seconds into the movie; a cut's start; none for a comment
    std::optional<double> t2; // end of a passage to cut
    Kind kind = Kind::note;
    QString text;
    Status status = Status::discuter;
    QDateTime at; // when the note was made

    bool operator==(const DerushNote&) const = default;

    // A cut with both ends.
    bool isCutPassage() const { return kind == Kind::coupe && t && t2; }
    // "Passage à couper" for a cut passage, "Point de coupe" for a cut without end.
    QString label() const;

    static constexpr std::array<Kind, 5> allKinds{Kind::coupe, Kind::note, Kind::debut, Kind::fin, Kind::generale};
    static constexpr std::array<Status, 4> allStatuses{Status::discuter, Status::valide, Status::refuse,
                                                       Status::fait};
    static QString statusLabel(Status status);
    static QString rawValue(Kind kind);
    static QString rawValue(Status status);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    static std::optional<Status> statusFromRawValue(const QString& raw);

    // The note's form inside a recording's "notes" array.
    QJsonObject toJson() const;
    // None when a required member is missing, of the wrong type, or holds an
    // unknown kind or status: the library file is then unreadable.
    static std::optional<DerushNote> fromJson(const QJsonValue& value);
};

using DerushNotes = std::vector<DerushNote>;

QJsonArray notesToJson(const DerushNotes& notes);
// None when the value is not an array or one of its notes is unreadable.
std::optional<DerushNotes> notesFromJson(const QJsonValue& value);

// Orders by time, notes without time first (key -1), keeping the stored order of
// equal keys.
void sortNotesByTime(DerushNotes& notes);

} // namespace lisorel
