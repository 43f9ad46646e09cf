#pragma once

#include <QColor>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lisorel {

// A check box of the settings sheet with its two-line label.
struct CheckBoxText {
    QString title;
    QString caption;
};

// The check boxes of the voice tab and of the display tab.
enum class SettingsToggle {
    Voice,           // voiceOn, by the V action
    Highlight,       // highlightOn, by the C action
    HeardWords,      // showHeardWords, by the E action
    Minimap,         // showMinimap, by the P action
    BigTimer,        // showBigTimer, by the T action
    CameraVignette,  // showCamera, by the K action
    KeepTextColors,  // keepTextColors, flipped and stored
    SpeakerColors,   // speakerColors, flipped and stored
    HideCursorLine,  // hideCursorLine, flipped and stored (no toast)
};
CheckBoxText settingsToggleText(SettingsToggle toggle);

// "+3", or "gras ordinaire" for no extra weight.
QString boldValueText(std::int64_t boldWeight);
// A slider's value as the integer it stands for: the nearest, halves away from zero.
std::int64_t sliderInteger(double value);
// The tint "Teinter le gras" gives when ticked: light on a dark background, dark on a light one.
QString tintWhenTicked(bool darkBackground);
bool showsTintWell(const QString& boldTint);
// The colour of a colour text: the characters after its first one ("#") read as
// a hexadecimal number, 0 when they are missing or not one; red in bits 16–23,
// green 8–15, blue 0–7; opaque.
QColor colorFromColorText(const QString& text);

// Per-speaker colours: shown with speaker colours on and at least two speakers.
bool showsSpeakerColors(bool speakerColors, std::size_t speakerCount);
// The eight circles offered beside each speaker, for the kind of background.
const std::array<QString, 8>& speakerCircleColors(bool darkBackground);
// The speaker's own colour, looked up under the lower-cased name.
std::optional<QString> speakerOwnColor(const QMap<QString, QString>& speakerOwn, const QString& speaker);
// "Auto" is accent-tinted while the speaker has no colour of its own.
enum class AutoTint { Accent, Secondary };
AutoTint autoButtonTint(const QMap<QString, QString>& speakerOwn, const QString& speaker);
// 2 points around the circle of the speaker's own colour, none around the others.
double circleOutlineWidth(const QMap<QString, QString>& speakerOwn, const QString& speaker, const QString& circle);
// "Marie : #ff6b6b".
QString circleToolTip(const QString& speaker, const QString& circle);

} // namespace lisorel
