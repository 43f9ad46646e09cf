/*
 * Turns the list of scripts into the bytes of index.json and back, leaving the RTF out. Writing
 * replaces unusable numbers and dates, while reading drops an entry with a missing or mistyped
 * required key and goes on with the rest. A dropped entry marks the reading incomplete, which
 * makes ScriptStore keep the old file aside before replacing it. The store also decodes single
 * entries, to salvage scripts from a damaged index.
 */
#include "script/scriptindex.h"

#include "base/dates.h"
#include "base/jsonio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <utility>

namespace lisorel {

namespace {

// JSON has no form for NaN or infinity.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

QByteArray encodeScriptIndex(const std::vector<ScriptDocument>& scripts, double nowSince2001)
{
    const ScriptDocument defaults;
    const auto date = [&](const QDateTime& d) {
        return finiteOr(d.isValid() ? secondsSince2001(d) : nowSince2001, nowSince2001);
    };
    QByteArray out;
    {
        JsonWriter json(out, qsizetype(scripts.size()) * 260 + 2);
        json.raw('[');
        bool first = true;
        for (const ScriptDocument& doc : scripts) {
            if (!first)
                json.raw(',');
            first = false;
            json.raw('{');
            // The id must come first with the title right after it: when an entry is damaged,
            // RememberedScripts finds titles by a pattern that expects this order.
            json.key("id");
            json.string(uuidText(doc.id));
            json.raw(',');
            json.key("title");
            json.string(doc.title);
            // The decoder requires all six of these keys as numbers; leaving one out here would
            // make it refuse the entry.
            for (const auto& [key, value] : {std::pair{"createdAt", date(doc.createdAt)},
                                             std::pair{"modifiedAt", date(doc.modifiedAt)},
                                             std::pair{"speed", finiteOr(doc.speed, defaults.speed)},
                                             std::pair{"fontSize", finiteOr(doc.fontSize, defaults.fontSize)},
                                             std::pair{"columnWidth", finiteOr(doc.columnWidth, defaults.columnWidth)},
                                             std::pair{"cursorRatio", finiteOr(doc.cursorRatio, defaults.cursorRatio)}}) {
                json.raw(',');
                json.key(key);
                json.number(value);
            }
            // An unset field is left out rather than written as null. The pairs hold pointers, so
            // `*text` is the optional and `**text` its string.
            for (const auto& [key, text] : {std::pair{"sharedFrom", &doc.sharedFrom}, std::pair{"shareDoc", &doc.shareDoc}}) {
                if (!*text)
                    continue;
                json.raw(',');
                json.key(key);
                json.string(**text);
            }
            json.raw('}');
        }
        json.raw(']');
    }
    return out;
}

std::optional<ScriptDocument> decodeScriptIndexEntry(const QJsonValue& value, QString* idText)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue title = o.value(QLatin1String("title"));
    if (!id.isString() || !title.isString())
        return std::nullopt;
    ScriptDocument doc;
    doc.id = uuidFromText(id.toString());
    // Text that is not a UUID also ends up here, as uuidFromText gives null for it.
    if (doc.id.isNull())
        return std::nullopt;
    doc.title = title.toString();
    double numbers[6];
    // The order must match the numbered assignments below. A number written as a string, such as
    // "50", fails the whole entry.
    const char* keys[6] = {"createdAt", "modifiedAt", "speed", "fontSize", "columnWidth", "cursorRatio"};
    for (int i = 0; i < 6; ++i) {
        const QJsonValue v = o.value(QLatin1String(keys[i]));
        if (!v.isDouble())
            return std::nullopt;
        numbers[i] = v.toDouble();
    }
    doc.createdAt = dateFromSecondsSince2001(numbers[0]);
    doc.modifiedAt = dateFromSecondsSince2001(numbers[1]);
    doc.speed = numbers[2];
    doc.fontSize = numbers[3];
    doc.columnWidth = numbers[4];
    doc.cursorRatio = numbers[5];
    // Each pair points into `doc`, so the assignment fills the field itself. Null counts as
    // absent, but another type refuses the entry.
    for (auto [key, field] : {std::pair{"sharedFrom", &doc.sharedFrom}, std::pair{"shareDoc", &doc.shareDoc}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return std::nullopt;
        *field = v.toString();
    }
    *idText = id.toString();
    // Ranges are applied last, so a stored speed of 1000 comes back as 400. A refused entry
    // returns earlier and leaves `*idText` untouched.
    return doc.withSettingsInRange();
}

std::optional<ScriptIndexReading> decodeScriptIndex(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // An index cut off halfway gives none here, even if its first entries are whole; the store
    // then salvages from the raw bytes.
    if (error.error != QJsonParseError::NoError || !json.isArray())
        return std::nullopt;
    ScriptIndexReading reading;
    const QJsonArray entries = json.array();
    reading.records.reserve(size_t(entries.size()));
    for (const QJsonValue& value : entries) {
        QString idText;
        // Both lists grow together, as ScriptStore::load pairs them by position. Entries with the
        // same id are all kept.
        if (auto doc = decodeScriptIndexEntry(value, &idText)) {
            reading.records.push_back(std::move(*doc));
            reading.idTexts.push_back(idText);
        } else {
            reading.complete = false;
        }
    }
    return reading;
}

} // namespace lisorel
