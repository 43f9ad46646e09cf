#pragma once

#include "base/enumtext.h"
#include "engine/enginetypes.h"
#include "recording/recordingnotes.h"

#include <QByteArray>
#include <QHash>
#include <QDateTime>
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
    // The server the témoin lives on (scheme, host and port), as it was reached
    // when the entry got it; entries written before it was kept have none and
    // are looked up on the relay set now.
    std::optional<QString> temoinServer;
    // Authorises extending and deleting the témoin; lives in the credential
    // store and in memory, never in the library file.
    std::optional<QString> temoinOwner;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> text;
    // [seconds from the start of the movie, word index into `text`].
    std::optional<ReadingTrack> track;
    std::optional<RecordingNotes> notes;
    // Kept byte for byte from a file written elsewhere; never made here.
    std::optional<QByteArray> bookmark;

    bool operator==(const Recording&) const = default;
};

inline constexpr auto kRecordingKindText =
    enumTable<Recording::Kind, QStringView>({{Recording::Kind::Mine, u"mine"}, {Recording::Kind::Received, u"received"}});

// At most this many entries are written to the file.
inline constexpr std::size_t kLibraryFileCap = 300;

// The entries the file keeps, in list order: all of them up to the cap;
// beyond it the oldest received entries go first, so that the témoins any
// member of a séance can announce never push the user's own takes out, then
// the oldest own takes.
std::vector<Recording> libraryFileEntries(const std::vector<Recording>& recordings);

// "enregistrements.json": one JSON array of the `libraryFileEntries`, one
// object each, members named as the fields; absent fields have no member and
// "temoinOwner" is never written.
QByteArray encodeLibrary(const std::vector<Recording>& recordings);

// The same encoding, keeping each entry's text between calls so that a save
// encodes again only the entries that changed (notes are saved on every
// keystroke, and a full library is tens of megabytes).
class LibraryEncoder {
public:
    QByteArray encode(const std::vector<Recording>& recordings);
    // Each entry of the last list encoded, as it was written in it.
    QHash<QUuid, QByteArray> entryTexts() const;
    // One entry as the file writes it.
    static QByteArray encodeEntry(const Recording& recording);

private:
    struct Encoded {
        Recording entry;
        QByteArray json;
    };
    QHash<QUuid, Encoded> m_encoded;
    QByteArray m_data;
};
// None when the data is not such an array or one entry does not decode: a
// required member ("id", "kind", "title", "date", "others") missing, a member
// of the wrong type or an unknown kind. A null member counts as missing;
// unknown members are ignored; a "temoinOwner" member is read into
// `temoinOwner`.
std::optional<std::vector<Recording>> decodeLibrary(const QByteArray& data);

// The library as far as it reads: every entry that decodes, in file order. One
// bad entry must not hide the others, nor a file cut short the entries before
// the cut.
struct LibraryReading {
    std::vector<Recording> entries;
    // False when an entry was left out or the data is not one whole array.
    bool complete = true;
};
LibraryReading readLibrary(const QByteArray& data);

} // namespace lisorel
