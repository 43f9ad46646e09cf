#pragma once

#include "script/scriptdocument.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace lisorel {

// "index.json", the list of scripts without their texts: what it holds, as pure
// functions of its bytes.

// The index of `scripts`, in their order. A date that is not set is written as
// `nowSince2001`; a setting that is not a finite number as its default, so that
// one bad value never stops the index from being saved.
QByteArray encodeScriptIndex(const std::vector<ScriptDocument>& scripts, double nowSince2001);

// One entry, or none when a required key is missing or of the wrong type; its
// settings are brought into range. `idText` receives the id as written, to find
// a file saved under that spelling.
std::optional<ScriptDocument> decodeScriptIndexEntry(const QJsonValue& value, QString* idText);

// The records of an index file, or none when it is not a JSON array.
struct ScriptIndexReading {
    std::vector<ScriptDocument> records;
    std::vector<QString> idTexts; // each record's id as written
    bool complete = true;         // false when an entry did not decode
};
std::optional<ScriptIndexReading> decodeScriptIndex(const QByteArray& bytes);

} // namespace lisorel
