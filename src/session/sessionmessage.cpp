/*
 * Converts relay messages between C++ records and JSON text by means of tables. Each record type
 * has one static table whose entries join a JSON key to a pair of functions generated from a
 * member pointer. Decoding parses the text, then readRecord walks the object's members and finds
 * each one's entry by key; encoding walks the table with writeRecord and skips absent optionals.
 * Both pass values through ValueCodec, which calls itself for lists and nested records. A failure
 * at any depth travels up as false, and the entry points then drop the partly filled result.
 */
#include "session/sessionmessage.h"

#include "base/temoinid.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <type_traits>

namespace lisorel {

QString positionSourceText(PositionSource source)
{
    return source == PositionSource::Manual ? QStringLiteral("manual") : QStringLiteral("voice");
}

std::optional<PositionSource> positionSourceFromText(const QString& text)
{
    if (text == QLatin1String("voice"))
        return PositionSource::Voice;
    if (text == QLatin1String("manual"))
        return PositionSource::Manual;
    return std::nullopt;
}

namespace {

// How one JSON value is read into, and written from, a C++ value. `read` fails on
// a value of the wrong JSON type; `write` fails on what JSON cannot hold. The
// scalars are here; records and lists have their own below.
template <class T>
struct ValueCodec {
    // A failed read of a scalar leaves `out` as it was. Nothing is converted between types: the
    // string "1" is not accepted for a number, nor 1 for a bool.
    static bool read(const QJsonValue& v, T& out)
    {
        if constexpr (std::is_same_v<T, QString>) {
            if (!v.isString())
                return false;
            out = v.toString();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!v.isBool())
                return false;
            out = v.toBool();
        } else if constexpr (std::is_same_v<T, double>) {
            if (!v.isDouble())
                return false;
            out = v.toDouble();
        } else {
            // Stops the build for a type with no codec. A record member declared as int, for
            // example, needs to become qint64 or get its own specialisation.
            static_assert(std::is_same_v<T, qint64>);
            if (!v.isDouble())
                return false;
            // toInteger gives its fallback for a fraction or a value beyond 64
            // bits; two different fallbacks tell that apart from a real 0 or 1.
            const qint64 a = v.toInteger(0);
            // For 1.5 the two calls give 0 and 1, so it is refused. A real 0 gives 0 both times
            // and passes; a real 1 gives 1 on the first call and never needs the second.
            if (a == 0 && v.toInteger(1) != 0)
                return false;
            out = a;
        }
        return true;
    }
    static bool write(const T& value, QJsonValue& out)
    {
        if constexpr (std::is_same_v<T, double>) {
            // JSON has no notation for NaN or infinity. Refusing here makes the whole message
            // fail, so encodeMessage gives "{}" and not a frame with one value altered.
            if (!std::isfinite(value))
                return false;
        }
        out = value;
        return true;
    }
};

// Declared ahead of the templates that name it; each specialisation below must be complete before
// readRecord or writeRecord is instantiated for its record.
template <class T>
struct RecordCodec; // the records: one table of fields each, below

template <>
struct ValueCodec<PositionSource> {
    static bool read(const QJsonValue& v, PositionSource& out)
    {
        // A value that is not a string and a string that is neither word end the same way, so an
        // unknown source rejects the whole message and is not taken for voice.
        const auto source = v.isString() ? positionSourceFromText(v.toString()) : std::nullopt;
        if (!source)
            return false;
        out = *source;
        return true;
    }
    static bool write(PositionSource value, QJsonValue& out)
    {
        out = positionSourceText(value);
        return true;
    }
};

template <class E>
struct ListCodec {
    // Reads all elements or fails. On failure `out` may already hold the elements before the bad
    // one, so the caller must not use it.
    template <class L>
    static bool read(const QJsonValue& v, L& out)
    {
        if (!v.isArray())
            return false;
        const QJsonArray array = v.toArray();
        out.clear();
        out.reserve(array.size());
        for (const QJsonValue& item : array) {
            // A new element for each item: optional members missing from one object would
            // otherwise keep the values of the object before it.
            E element{};
            if (!ValueCodec<E>::read(item, element))
                return false;
            out.push_back(std::move(element));
        }
        return true;
    }
    template <class L>
    static bool write(const L& list, QJsonValue& out)
    {
        // An empty list is written as [], which a reader can tell from an absent optional list,
        // whose key is left out.
        QJsonArray array;
        for (const E& element : list) {
            QJsonValue item;
            if (!ValueCodec<E>::write(element, item))
                return false;
            array.append(item);
        }
        out = array;
        return true;
    }
};

// QStringList is QList<QString> in Qt 6, so the urls of an ICE server are read and written here
// too.
template <class E>
struct ValueCodec<QList<E>> : ListCodec<E> {};

// One field of a record: its JSON key and how it is read and written. A field
// whose C++ type is not optional is required.
template <class R>
struct Field {
    // A view, not a copy: the text must live as long as the table, which the string literals used
    // below do.
    QLatin1StringView key;
    bool required;
    bool (*read)(R&, const QJsonValue&);
    // The key is passed in because a plain function pointer can carry no state of its own.
    bool (*write)(const R&, QJsonObject&, QLatin1StringView);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};

// Builds the table entry for one member. The member pointer is a template argument, not a captured
// value, which is what lets both lambdas become plain function pointers. Whether the field is
// required follows from its C++ type: making a member optional in the header also makes its key
// optional on the wire.
template <class R, auto Member>
Field<R> field(const char* key)
{
    using Type = std::remove_cvref_t<decltype(std::declval<R&>().*Member)>;
    Field<R> f{QLatin1StringView(key), !IsOptional<Type>::value, nullptr, nullptr};
    f.read = [](R& record, const QJsonValue& v) -> bool {
        if constexpr (IsOptional<Type>::value) {
            using Value = typename IsOptional<Type>::Value;
            if (v.isNull()) { // a null member counts as absent
                (record.*Member).reset();
                return true;
            }
            // Read into a local first, so that a value of the wrong type does not leave the
            // optional engaged with a default or half-read content.
            Value value{};
            if (!ValueCodec<Value>::read(v, value))
                return false;
            record.*Member = std::move(value);
            return true;
        } else {
            // A required member is filled in place, so a list that fails here can stay partly
            // read; the caller gives up the whole record.
            return ValueCodec<Type>::read(v, record.*Member);
        }
    };
    f.write = [](const R& record, QJsonObject& object, QLatin1StringView key) -> bool {
        QJsonValue v;
        if constexpr (IsOptional<Type>::value) {
            using Value = typename IsOptional<Type>::Value;
            // An absent optional succeeds without inserting anything: the key is left out, not
            // written as null.
            if (!(record.*Member))
                return true;
            if (!ValueCodec<Value>::write(*(record.*Member), v))
                return false;
        } else {
            if (!ValueCodec<Type>::write(record.*Member, v))
                return false;
        }
        object.insert(key, v);
        return true;
    };
    return f;
}

// Expects a newly made record: keys missing from the object leave their members untouched, so old
// values in `out` would survive.
template <class R>
bool readRecord(const QJsonObject& object, R& out)
{
    // Fields are found by key through an index made once per record type.
    static const QHash<QString, int> index = [] {
        // The position in the table serves twice, as the way back to the field and as its bit
        // number in `seen`.
        QHash<QString, int> map;
        const auto& fields = RecordCodec<R>::fields();
        for (int i = 0; i < int(std::size(fields)); ++i)
            map.insert(QString(fields[i].key), i);
        return map;
    }();
    const auto& fields = RecordCodec<R>::fields();
    quint64 seen = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto found = index.constFind(it.key());
        // Skipping unknown keys lets a peer send additional members without its messages being
        // refused.
        if (found == index.constEnd())
            continue; // a member the record does not define
        const Field<R>& f = fields[*found];
        // Null stands for absence, which a required field does not allow; an optional one is reset
        // by its own read function.
        if (f.required && it.value().isNull())
            return false;
        if (!f.read(out, it.value()))
            return false;
        // The cast must come before the shift. The message table has 37 entries, so bits up to 36
        // are used, beyond what a 32-bit int can hold.
        seen |= quint64(1) << *found;
    }
    // For a room member, id, name and reading are entries 0 to 2, so `seen` must contain bits 0, 1
    // and 2 (value 7) whatever else was present.
    for (int i = 0; i < int(std::size(fields)); ++i) {
        if (fields[i].required && !(seen & (quint64(1) << i)))
            return false;
    }
    return true;
}

// Stops at the first field that cannot be written; `out` then holds the fields before it and must
// be discarded.
template <class R>
bool writeRecord(const R& record, QJsonObject& out)
{
    for (const Field<R>& f : RecordCodec<R>::fields()) {
        if (!f.write(record, out, f.key))
            return false;
    }
    return true;
}

// A record nested in another is an object read and written by its own table.
template <class R>
struct NestedCodec {
    // The type test comes first because toObject turns any other value into an empty object, which
    // a record with no required fields would accept.
    static bool read(const QJsonValue& v, R& out) { return v.isObject() && readRecord(v.toObject(), out); }
    static bool write(const R& record, QJsonValue& out)
    {
        QJsonObject object;
        if (!writeRecord(record, object))
            return false;
        out = object;
        return true;
    }
};

// These specialisations must precede the tables. The tables instantiate the codecs, and a record
// without one would fall to the scalar template and stop at its static_assert.
template <>
struct ValueCodec<SessionMember> : NestedCodec<SessionMember> {};
template <>
struct ValueCodec<IceServer> : NestedCodec<IceServer> {};
template <>
struct ValueCodec<SharedScript> : NestedCodec<SharedScript> {};
template <>
struct ValueCodec<SessionMessage::Playback> : NestedCodec<SessionMessage::Playback> {};
template <>
struct ValueCodec<SessionMessage::RoomPosition> : NestedCodec<SessionMessage::RoomPosition> {};

template <>
struct RecordCodec<SessionMember> {
    using R = SessionMember;
    // Returns a reference to the array itself, not a pointer, so that std::size and range-for
    // still know its length.
    static const auto& fields()
    {
        // The order of entries has no effect on the wire: reading goes by key, and QJsonObject
        // sorts what is written.
        static const Field<R> table[] = {
            field<R, &R::id>("id"),         field<R, &R::name>("name"), field<R, &R::reading>("reading"),
            field<R, &R::call>("call"),     field<R, &R::temoin>("temoin"), field<R, &R::rec>("rec"),
        };
        return table;
    }
};

template <>
struct RecordCodec<IceServer> {
    using R = IceServer;
    static const auto& fields()
    {
        static const Field<R> table[] = {
            field<R, &R::urls>("urls"),
            field<R, &R::username>("username"),
            field<R, &R::credential>("credential"),
        };
        return table;
    }
};

template <>
struct RecordCodec<SharedScript> {
    using R = SharedScript;
    static const auto& fields()
    {
        static const Field<R> table[] = {
            field<R, &R::text>("text"), field<R, &R::hash>("hash"), field<R, &R::title>("title"),
            field<R, &R::from>("from"), field<R, &R::doc>("doc"),   field<R, &R::html>("html"),
            field<R, &R::rtf>("rtf"),
        };
        return table;
    }
};

template <>
struct RecordCodec<SessionMessage::Playback> {
    using R = SessionMessage::Playback;
    static const auto& fields()
    {
        static const Field<R> table[] = {
            field<R, &R::running>("running"), field<R, &R::voice>("voice"), field<R, &R::pos>("pos"),
            field<R, &R::wps>("wps"),         field<R, &R::el>("el"),       field<R, &R::t>("t"),
        };
        return table;
    }
};

template <>
struct RecordCodec<SessionMessage::RoomPosition> {
    using R = SessionMessage::RoomPosition;
    static const auto& fields()
    {
        static const Field<R> table[] = {
            field<R, &R::word>("word"),
            field<R, &R::from>("from"),
        };
        return table;
    }
};

template <>
struct RecordCodec<SessionMessage> {
    using R = SessionMessage;
    static const auto& fields()
    {
        // Only `type` is not optional, so {"type":"stop"} decodes. Which other members a given
        // type needs is left to its handler, as handlePosition does for `word`. A new field of the
        // struct is neither read nor sent until it has an entry here.
        static const Field<R> table[] = {
            field<R, &R::type>("type"),
            field<R, &R::protocolVersion>("protocol"),
            field<R, &R::room>("room"),
            field<R, &R::name>("name"),
            field<R, &R::clientId>("clientId"),
            field<R, &R::you>("you"),
            field<R, &R::text>("text"),
            field<R, &R::hash>("hash"),
            field<R, &R::title>("title"),
            field<R, &R::doc>("doc"),
            field<R, &R::html>("html"),
            field<R, &R::rtf>("rtf"),
            field<R, &R::word>("word"),
            field<R, &R::seq>("seq"),
            field<R, &R::source>("source"),
            field<R, &R::confidence>("confidence"),
            field<R, &R::running>("running"),
            field<R, &R::voice>("voice"),
            field<R, &R::pos>("pos"),
            field<R, &R::wps>("wps"),
            field<R, &R::el>("el"),
            field<R, &R::serverTime>("serverTime"),
            field<R, &R::reading>("reading"),
            field<R, &R::action>("action"),
            field<R, &R::countdown>("countdown"),
            field<R, &R::from>("from"),
            field<R, &R::t>("t"),
            field<R, &R::code>("code"),
            field<R, &R::message>("message"),
            field<R, &R::members>("members"),
            field<R, &R::script>("script"),
            field<R, &R::playback>("playback"),
            field<R, &R::position>("position"),
            field<R, &R::call>("call"),
            field<R, &R::ice>("ice"),
            field<R, &R::temoin>("temoin"),
            field<R, &R::prep>("prep"),
        };
        static_assert(std::size(table) <= 64, "readRecord marks seen fields in 64 bits");
        return table;
    }
};

QString compactText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString encodeMessage(const SessionMessage& message)
{
    // QJsonObject keeps its members in key order, which is the order peers expect.
    QJsonObject object;
    // The members already inserted are dropped. "{}" has no type, so decodeMessage refuses it on
    // the receiving side.
    if (!writeRecord(message, object))
        return QStringLiteral("{}");
    return compactText(object);
}

std::optional<SessionMessage> decodeMessage(const QByteArray& utf8)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Both tests are needed: a top-level array parses without error but is not an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    SessionMessage message;
    if (!readRecord(document.object(), message))
        return std::nullopt;
    return message;
}

std::optional<SessionMessage> decodeMessage(const QString& text) { return decodeMessage(text.toUtf8()); }

std::optional<QString> encodeDictionary(const QString& type, QJsonObject fields)
{
    // `fields` is this function's own copy, so the caller's object stays as it was. A "type"
    // already in it is replaced. With type "record", {"prep":"x","action":"ready"} becomes
    // {"action":"ready","prep":"x","type":"record"}.
    fields.insert(QStringLiteral("type"), type);
    const QString text = compactText(fields);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool isValidTemoinToken(const QString& text) { return isTemoinID(text); }

} // namespace lisorel
