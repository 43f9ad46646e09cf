#pragma once

#include "recording/recordingnotes.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace lisorel {

// One entry of the recordings library: a take filmed here, or a témoin that
// reached the user. Views address it by `id`.
struct Recording {
    enum class Kind { Mine, Received };

    QUuid id;
    Kind kind = Kind::Mine;
    QString title;
    std::optional<int> take;
    QDateTime date;
    std::optional<double> duration; // seconds
    std::optional<QString> filePath;
    std::optional<qint64> bytes;
    std::optional<QString> person;
    QStringList others;
    std::optional<QString> temoinID;
    // Authorises extending and deleting the témoin; lives in the credential
    // store and in memory, never in the library file.
    std::optional<QString> temoinOwner;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> text;
    // [seconds from the start of the movie, word index into `text`].
    std::optional<std::vector<std::array<double, 2>>> track;
    std::optional<RecordingNotes> notes;
    // Kept byte for byte from a file written elsewhere; never made here.
    std::optional<QByteArray> bookmark;

    bool operator==(const Recording&) const = default;
};

QString recordingKindText(Recording::Kind kind); // "mine", "received"

// The entry's object in "enregistrements.json" (no "temoinOwner").
QJsonObject recordingToJson(const Recording& recording);
// None when a required member ("id", "kind", "title", "date", "others") is
// missing or an optional one has the wrong type; a null member counts as
// missing. A "temoinOwner" member is read into `temoinOwner`.
std::optional<Recording> recordingFromJson(const QJsonValue& value);

// At most this many entries, the last ones, are written to the file.
inline constexpr std::size_t kLibraryFileCap = 300;

// The whole file: one JSON array of the last `kLibraryFileCap` entries.
QByteArray encodeLibrary(const std::vector<Recording>& recordings);
// None when the file is not such an array or one entry does not decode.
std::optional<std::vector<Recording>> decodeLibrary(const QByteArray& data);

} // namespace lisorel
