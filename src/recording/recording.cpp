#include "recording/recording.h"

#include "base/dates.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace lisorel {

namespace {

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kTitle = QStringLiteral("title");
const QString kTake = QStringLiteral("take");
const QString kDate = QStringLiteral("date");
const QString kDuration = QStringLiteral("duration");
const QString kFilePath = QStringLiteral("filePath");
const QString kBytes = QStringLiteral("bytes");
const QString kPerson = QStringLiteral("person");
const QString kOthers = QStringLiteral("others");
const QString kTemoinID = QStringLiteral("temoinID");
const QString kTemoinOwner = QStringLiteral("temoinOwner");
const QString kExpiresAt = QStringLiteral("expiresAt");
const QString kText = QStringLiteral("text");
const QString kTrack = QStringLiteral("track");
const QString kNotes = QStringLiteral("notes");
const QString kBookmark = QStringLiteral("bookmark");

// Reads the members of one entry; the first member of the wrong type marks
// the whole entry as unreadable.
class EntryReader {
public:
    explicit EntryReader(const QJsonObject& object) : m_object(object) {}
    bool failed() const { return m_failed; }

    // Present and not null.
    bool has(const QString& key) const
    {
        const auto it = m_object.constFind(key);
        return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
    }
    QJsonValue value(const QString& key) const { return m_object.value(key); }

    std::optional<QString> string(const QString& key)
    {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = value(key);
        if (!v.isString())
            return fail<QString>();
        return v.toString();
    }
    std::optional<double> number(const QString& key)
    {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return fail<double>();
        return v.toDouble();
    }
    // A number without fraction that fits the range.
    std::optional<qint64> integer(const QString& key, double lowest, double highest)
    {
        const auto n = number(key);
        if (!n)
            return std::nullopt;
        if (std::trunc(*n) != *n || *n < lowest || *n > highest)
            return fail<qint64>();
        return qint64(*n);
    }
    std::optional<QDateTime> date(const QString& key)
    {
        const auto n = number(key);
        if (!n)
            return std::nullopt;
        return dateFromSecondsSince2001(*n);
    }
    // Entries of another length than two are dropped: nothing can read them.
    std::optional<std::vector<std::array<double, 2>>> track(const QString& key)
    {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = value(key);
        if (!v.isArray())
            return fail<std::vector<std::array<double, 2>>>();
        const QJsonArray array = v.toArray();
        std::vector<std::array<double, 2>> points;
        points.reserve(std::size_t(array.size()));
        for (const QJsonValue& entry : array) {
            if (!entry.isArray())
                return fail<std::vector<std::array<double, 2>>>();
            const QJsonArray pair = entry.toArray();
            for (const QJsonValue& n : pair) {
                if (!n.isDouble())
                    return fail<std::vector<std::array<double, 2>>>();
            }
            if (pair.size() == 2)
                points.push_back({pair.at(0).toDouble(), pair.at(1).toDouble()});
        }
        return points;
    }
    std::optional<QStringList> strings(const QString& key)
    {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = value(key);
        if (!v.isArray())
            return fail<QStringList>();
        QStringList list;
        for (const QJsonValue& s : v.toArray()) {
            if (!s.isString())
                return fail<QStringList>();
            list << s.toString();
        }
        return list;
    }
    std::optional<QByteArray> base64(const QString& key)
    {
        const auto text = string(key);
        if (!text)
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail<QByteArray>();
        return *decoded;
    }
    template <class T>
    std::optional<T> fail()
    {
        m_failed = true;
        return std::nullopt;
    }

private:
    const QJsonObject& m_object;
    bool m_failed = false;
};

std::optional<Recording::Kind> kindFromText(const QString& text)
{
    if (text == QLatin1String("mine"))
        return Recording::Kind::Mine;
    if (text == QLatin1String("received"))
        return Recording::Kind::Received;
    return std::nullopt;
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // Only the 36-character form, in either case.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace

QString recordingKindText(Recording::Kind kind)
{
    return kind == Recording::Kind::Mine ? QStringLiteral("mine") : QStringLiteral("received");
}

QJsonObject recordingToJson(const Recording& r)
{
    QJsonObject o;
    o.insert(kId, r.id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(kKind, recordingKindText(r.kind));
    o.insert(kTitle, r.title);
    if (r.take)
        o.insert(kTake, *r.take);
    o.insert(kDate, secondsSince2001(r.date));
    if (r.duration)
        o.insert(kDuration, *r.duration);
    if (r.filePath)
        o.insert(kFilePath, *r.filePath);
    if (r.bytes)
        o.insert(kBytes, QJsonValue(qint64(*r.bytes)));
    if (r.person)
        o.insert(kPerson, *r.person);
    o.insert(kOthers, QJsonArray::fromStringList(r.others));
    if (r.temoinID)
        o.insert(kTemoinID, *r.temoinID);
    if (r.expiresAt)
        o.insert(kExpiresAt, secondsSince2001(*r.expiresAt));
    if (r.text)
        o.insert(kText, *r.text);
    if (r.track) {
        QJsonArray track;
        for (const auto& point : *r.track)
            track.append(QJsonArray{point[0], point[1]});
        o.insert(kTrack, track);
    }
    if (r.notes)
        o.insert(kNotes, recordingNotesToJson(*r.notes));
    if (r.bookmark)
        o.insert(kBookmark, QString::fromLatin1(r.bookmark->toBase64()));
    return o;
}

std::optional<Recording> recordingFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    EntryReader in(object);
    Recording r;

    const auto id = in.string(kId);
    const auto kind = in.string(kKind);
    const auto title = in.string(kTitle);
    const auto date = in.date(kDate);
    const auto others = in.strings(kOthers);
    if (!id || !kind || !title || !date || !others)
        return std::nullopt;
    const auto uuid = uuidFromText(*id);
    const auto k = kindFromText(*kind);
    if (!uuid || !k)
        return std::nullopt;
    r.id = *uuid;
    r.kind = *k;
    r.title = *title;
    r.date = *date;
    r.others = *others;

    if (const auto take = in.integer(kTake, -2147483648.0, 2147483647.0))
        r.take = int(*take);
    r.duration = in.number(kDuration);
    r.filePath = in.string(kFilePath);
    r.bytes = in.integer(kBytes, -9007199254740992.0, 9007199254740992.0);
    r.person = in.string(kPerson);
    r.temoinID = in.string(kTemoinID);
    r.temoinOwner = in.string(kTemoinOwner);
    r.expiresAt = in.date(kExpiresAt);
    r.text = in.string(kText);
    r.track = in.track(kTrack);
    if (in.has(kNotes)) {
        r.notes = recordingNotesFromJson(in.value(kNotes));
        if (!r.notes)
            return std::nullopt;
    }
    r.bookmark = in.base64(kBookmark);
    if (in.failed())
        return std::nullopt;
    return r;
}

QByteArray encodeLibrary(const std::vector<Recording>& recordings)
{
    const std::size_t first = recordings.size() > kLibraryFileCap ? recordings.size() - kLibraryFileCap : 0;
    QJsonArray array;
    for (std::size_t i = first; i < recordings.size(); ++i)
        array.append(recordingToJson(recordings[i]));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<Recording>> decodeLibrary(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    std::vector<Recording> recordings;
    recordings.reserve(std::size_t(array.size()));
    for (const QJsonValue& entry : array) {
        auto recording = recordingFromJson(entry);
        if (!recording)
            return std::nullopt;
        recordings.push_back(std::move(*recording));
    }
    return recordings;
}

} // namespace lisorel
