#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace lisorel {

class Defaults;

// The thirteen tuning values of voice following. A plain value: copied and
// compared field by field.
struct AlignmentConfig {
    std::int64_t lookBehind = 25;               // 5 … 60
    std::int64_t lookAhead = 40;                // 10 … 150
    bool wideSearchEnabled = false;
    std::int64_t missesBeforeWideSearch = 4;    // ≥ 1
    std::int64_t wideSearchMinConsecutive = 4;  // ≥ 1
    std::int64_t maxTrustedJump = 8;            // ≥ 0
    std::int64_t minConsecutiveForBigJump = 3;  // ≥ 1
    std::int64_t extendedLookBehind = 150;      // 30 … 400
    std::int64_t minHitsForConfirmedJump = 3;   // ≥ 2
    bool useScriptVocabulary = false;
    std::int64_t matchTolerance = 2;            // 0 … 2
    bool autoAdvanceEnabled = true;
    std::int64_t autoAdvanceMaxWords = 10;      // 3 … 30

    // The user-defaults key under which the JSON object is stored.
    static inline const QString defaultsKey = QStringLiteral("alignmentConfig.v1");

    // The defaults, built once and shared.
    static const AlignmentConfig& defaults();

    // Every integer brought into its range; the Booleans unchanged.
    AlignmentConfig clamped() const;

    // All thirteen keys, integers as numbers, Booleans as true/false.
    QJsonObject toJson() const;
    // Missing or null keys take the default; a key of the wrong type (or a number
    // that is not a 64-bit integer) fails the whole decode. Does not clamp.
    static std::optional<AlignmentConfig> fromJson(const QJsonObject& json);

    // Clamps and stores the JSON object under defaultsKey.
    void save(Defaults& defaults) const;
    // The stored value, clamped; the defaults when there is none or it does not decode.
    static AlignmentConfig load(const Defaults& defaults);

    // Similarity a heard word needs to match a script word: 0.9, 0.7 or 0.5 for
    // tolerance 0, 1 or 2 (the tolerance clamped first).
    double similarityThreshold() const;

    bool operator==(const AlignmentConfig&) const = default;
};

} // namespace lisorel
