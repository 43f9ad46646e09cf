/*
 * Converts review notes to and from the JSON kept with a recording, and gives them their French
 * labels. The enum tables serve both directions, so rawValue and the FromRawValue lookups agree.
 * Reading is strict: fromJson checks every member's type before converting anything, and
 * notesFromJson accepts a list only when each of its notes can be read.
 */
#include "derush/derushnote.h"

#include "base/dates.h"
#include "base/enumtext.h"

#include <algorithm>

namespace lisorel {

namespace {

using Kind = DerushNote::Kind;
using Status = DerushNote::Status;

// These strings are what toJson stores. Renaming one would make the notes already saved with it
// unreadable, since fromJson refuses an unknown kind.
constexpr auto kKindValues = enumTable<Kind, QStringView>({
    {Kind::coupe, u"coupe"},
    {Kind::note, u"note"},
    {Kind::debut, u"debut"},
    {Kind::fin, u"fin"},
    {Kind::generale, u"generale"},
});
constexpr auto kStatusValues = enumTable<Status, QStringView>({
    {Status::discuter, u"discuter"},
    {Status::valide, u"valide"},
    {Status::refuse, u"refuse"},
    {Status::fait, u"fait"},
});
// For display only, unlike the stored values above, so the wording can change without touching
// saved notes.
constexpr auto kStatusLabels = enumTable<Status, QStringView>({
    {Status::discuter, u"À discuter"},
    {Status::valide, u"Validé"},
    {Status::refuse, u"Refusé"},
    {Status::fait, u"Fait"},
});

// A member that may be absent; JSON null counts as absent.
bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// The standard 8-4-4-4-12 form, in either case; braces and other forms are refused.
std::optional<QUuid> uuidFromText(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString gives the null id for text it cannot parse, but also for the valid all-zero id;
    // comparing the text tells the two apart.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace

QString DerushNote::label() const
{
    switch (kind) {
    case Kind::coupe:
        // Both ends are needed for a passage; a cut with only one time, or none, is a point.
        return t && t2 ? QStringLiteral("Passage à couper") : QStringLiteral("Point de coupe");
    case Kind::note:
        return QStringLiteral("Observation");
    case Kind::debut:
        return QStringLiteral("Début");
    case Kind::fin:
        return QStringLiteral("Fin");
    case Kind::generale:
        return QStringLiteral("Commentaire");
    }
    return {};
}

QString DerushNote::statusLabel(Status status) { return kStatusLabels.text(status); }

QString DerushNote::rawValue(Kind kind) { return kKindValues.text(kind); }

QString DerushNote::rawValue(Status status) { return kStatusValues.text(status); }

std::optional<DerushNote::Kind> DerushNote::kindFromRawValue(const QString& raw) { return kKindValues.find(raw); }

std::optional<DerushNote::Status> DerushNote::statusFromRawValue(const QString& raw)
{
    return kStatusValues.find(raw);
}

QJsonObject DerushNote::toJson() const
{
    QJsonObject object;
    // QUuid writes lower case, hence the conversion; uuidFromText reads either case.
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    // A missing time is left out rather than written as null; fromJson takes both as absent.
    if (t)
        object.insert(QStringLiteral("t"), *t);
    if (t2)
        object.insert(QStringLiteral("t2"), *t2);
    object.insert(QStringLiteral("kind"), rawValue(kind));
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("status"), rawValue(status));
    object.insert(QStringLiteral("at"), secondsSince2001(at));
    return object;
}

std::optional<DerushNote> DerushNote::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue t = object.value(QStringLiteral("t"));
    const QJsonValue t2 = object.value(QStringLiteral("t2"));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue status = object.value(QStringLiteral("status"));
    const QJsonValue at = object.value(QStringLiteral("at"));
    if (!id.isString() || !kind.isString() || !text.isString() || !status.isString() || !at.isDouble())
        return std::nullopt;
    // The times may be absent, but one that is present with another type, such as "12.5" in
    // quotes, refuses the note.
    if ((!isAbsent(t) && !t.isDouble()) || (!isAbsent(t2) && !t2.isDouble()))
        return std::nullopt;
    DerushNote note;
    const auto uuid = uuidFromText(id.toString());
    const auto k = kindFromRawValue(kind.toString());
    const auto s = statusFromRawValue(status.toString());
    const QDateTime date = dateFromSecondsSince2001(at.toDouble());
    // Right types can still hold wrong values: a malformed id, an unknown kind or status, or a
    // date out of range.
    if (!uuid || !k || !s || !date.isValid())
        return std::nullopt;
    note.id = *uuid;
    if (t.isDouble())
        note.t = t.toDouble();
    if (t2.isDouble())
        note.t2 = t2.toDouble();
    note.kind = *k;
    note.text = text.toString();
    note.status = *s;
    note.at = date;
    return note;
}

QJsonArray notesToJson(const DerushNotes& notes)
{
    QJsonArray array;
    for (const DerushNote& note : notes)
        array.append(note.toJson());
    return array;
}

std::optional<DerushNotes> notesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    DerushNotes notes;
    notes.reserve(size_t(array.size()));
    for (const QJsonValue& element : array) {
        auto note = DerushNote::fromJson(element);
        // One bad note refuses the whole list, so the caller never takes a shortened list for the
        // complete one.
        if (!note)
            return std::nullopt;
        notes.push_back(std::move(*note));
    }
    return notes;
}

void sortNotesByTime(DerushNotes& notes)
{
    // Times 5, none, 0, none become none, none, 0, 5: the key -1 keeps untimed notes ahead of one
    // at the very start, and the stable sort keeps the two untimed ones in their order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const DerushNote& a, const DerushNote& b) { return a.t.value_or(-1) < b.t.value_or(-1); });
}

} // namespace lisorel
