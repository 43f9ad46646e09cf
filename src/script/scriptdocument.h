#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace lisorel {

// Upper-case 8-4-4-4-12 text of a UUID, the form of every UUID we write.
QString uuidText(const QUuid& id);
// Reads upper- or lower-case UUID text (with or without braces); null when invalid.
QUuid uuidFromText(const QString& text);

// The range a reading setting lives in.
struct SettingRange {
    double lowest;
    double highest;
    // `value` brought into the range; `fallback` when it is not a number.
    double clamp(double value, double fallback) const;
};
inline constexpr SettingRange kSpeedRange{5, 400};          // points per second
inline constexpr SettingRange kFontSizeRange{8, 140};       // points
inline constexpr SettingRange kColumnWidthRange{300, 1600}; // points
inline constexpr SettingRange kCursorRatioRange{0.08, 0.6}; // of the reading area's height

// One script: identity, title, text as RTF, and the reading settings that travel with it.
struct ScriptDocument {
    QUuid id;
    QString title;
    QByteArray rtfData;
    QDateTime createdAt;
    QDateTime modifiedAt;
    double speed = 50;
    double fontSize = 64;
    double columnWidth = 700;
    double cursorRatio = 0.22;
    std::optional<QString> sharedFrom;
    std::optional<QString> shareDoc;

    // A new empty script made now.
    static ScriptDocument make(const QString& title, const QDateTime& now);

    // The identity under which the script travels in a shared session.
    QString sharedIdentity() const;
    // Seconds to read it aloud at 150 words a minute.
    double readingTime() const;
    // The same script with its reading settings inside their ranges (a value
    // read from a file or sent by a peer can lie anywhere).
    ScriptDocument withSettingsInRange() const;

    // All eleven fields; a NaN setting is never equal.
    bool operator==(const ScriptDocument& other) const;
};

} // namespace lisorel
