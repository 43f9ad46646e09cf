/*
 * Clamps the voice-following settings, converts them to and from JSON and keeps them in the user
 * defaults. Two tables tie each JSON key to its member, and clamped, toJson and fromJson all loop
 * over them. Decoding checks types but not ranges, so load clamps after fromJson, and save clamps
 * before toJson.
 */
#include "alignment/alignmentconfig.h"

#include "base/defaults.h"

#include <QJsonValue>

#include <algorithm>
#include <limits>

namespace lisorel {

namespace {

// As an upper bound it leaves std::min without effect, so only the lower bound counts.
constexpr std::int64_t noUpper = std::numeric_limits<std::int64_t>::max();

// One integer field: its key, its member and its range.
struct IntField {
    const char* key;
    std::int64_t AlignmentConfig::*member;
    std::int64_t lower;
    std::int64_t upper;
};

struct BoolField {
    const char* key;
    bool AlignmentConfig::*member;
};

// A new integer field needs a row here, or it is neither clamped, written nor read.
constexpr IntField intFields[] = {
    {"lookBehind", &AlignmentConfig::lookBehind, 5, 60},
    {"lookAhead", &AlignmentConfig::lookAhead, 10, 150},
    {"missesBeforeWideSearch", &AlignmentConfig::missesBeforeWideSearch, 1, noUpper},
    {"wideSearchMinConsecutive", &AlignmentConfig::wideSearchMinConsecutive, 1, noUpper},
    {"maxTrustedJump", &AlignmentConfig::maxTrustedJump, 0, noUpper},
    {"minConsecutiveForBigJump", &AlignmentConfig::minConsecutiveForBigJump, 1, noUpper},
    {"extendedLookBehind", &AlignmentConfig::extendedLookBehind, 30, 400},
    {"minHitsForConfirmedJump", &AlignmentConfig::minHitsForConfirmedJump, 2, noUpper},
    {"matchTolerance", &AlignmentConfig::matchTolerance, 0, 2},
    {"autoAdvanceMaxWords", &AlignmentConfig::autoAdvanceMaxWords, 3, 30},
};

constexpr BoolField boolFields[] = {
    {"wideSearchEnabled", &AlignmentConfig::wideSearchEnabled},
    {"useScriptVocabulary", &AlignmentConfig::useScriptVocabulary},
    {"autoAdvanceEnabled", &AlignmentConfig::autoAdvanceEnabled},
};

// A JSON number that is exactly a signed 64-bit integer (2.5 or 1e30 are not).
std::optional<std::int64_t> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its fallback for a non-integral or out-of-range number:
    // two different fallbacks tell that apart from a stored value equal to one.
    const qint64 first = value.toInteger(0);
    // A stored 7 returns at once. A stored 0 gives 0 both times and is accepted; 2.5 gives 0, then
    // 1, and is refused.
    if (first != 0 || value.toInteger(1) == 0)
        return first;
    return std::nullopt;
}

} // namespace

const AlignmentConfig& AlignmentConfig::defaults()
{
    static const AlignmentConfig value;
    return value;
}

AlignmentConfig AlignmentConfig::clamped() const
{
    AlignmentConfig copy = *this;
    for (const IntField& field : intFields)
        copy.*field.member = std::max(field.lower, std::min(copy.*field.member, field.upper));
    return copy;
}

QJsonObject AlignmentConfig::toJson() const
{
    QJsonObject json;
    // The cast picks the qint64 constructor: std::int64_t can be a distinct type (long against
    // long long), which would make the call ambiguous.
    for (const IntField& field : intFields)
        json.insert(QLatin1String(field.key), QJsonValue(qint64(this->*field.member)));
    for (const BoolField& field : boolFields)
        json.insert(QLatin1String(field.key), this->*field.member);
    return json;
}

std::optional<AlignmentConfig> AlignmentConfig::fromJson(const QJsonObject& json)
{
    // Starts from the default values, so a skipped key keeps its default.
    AlignmentConfig config;
    for (const IntField& field : intFields) {
        const QJsonValue value = json.value(QLatin1String(field.key));
        if (value.isUndefined() || value.isNull())
            continue;
        const std::optional<std::int64_t> number = integerValue(value);
        if (!number)
            return std::nullopt;
        // The range is not checked: a lookBehind of 500 stays 500 here and becomes 60 only in
        // load.
        config.*field.member = *number;
    }
    for (const BoolField& field : boolFields) {
        const QJsonValue value = json.value(QLatin1String(field.key));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isBool())
            return std::nullopt;
        config.*field.member = value.toBool();
    }
    return config;
}

void AlignmentConfig::save(Defaults& defaults) const
{
    defaults.setValue(defaultsKey, clamped().toJson());
}


// One key of the wrong type discards the whole stored object, not just that field. The parameter
// hides the static function of the same name, hence the qualified calls.
AlignmentConfig AlignmentConfig::load(const Defaults& defaults)
{
    const std::optional<QJsonObject> json = defaults.object(defaultsKey);
    if (!json)
        return AlignmentConfig::defaults();
    const std::optional<AlignmentConfig> decoded = fromJson(*json);
    return decoded ? decoded->clamped() : AlignmentConfig::defaults();
}


// The alignment engine compares these results with its grade table by exact equality. A value
// absent from that table would get code 0, and then every heard word would count as a match, so
// both places must change together.
double AlignmentConfig::similarityThreshold() const
{
    switch (std::clamp<std::int64_t>(matchTolerance, 0, 2)) {
    case 0:
        return 0.9;
    case 1:
        return 0.7;
    default:
        return 0.5;
    }
}

} // namespace lisorel
