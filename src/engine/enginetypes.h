#pragma once

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QString>

#include <array>
#include <optional>

namespace lisorel {

// Constants of the follow movement (points and seconds).
struct ScrollEngine {
    double fastSpeed = 350;       // kept for reference; the movement rules do not use it
    double slowSpeed = 30;        // slowest follow speed
    double fastThreshold = 150;   // beyond this distance the follow speed is the cap
    double startupFastWindow = 3; // seconds after voice starts during which the cap applies
};

// How many text lines per second following may catch up (0: no cap).
enum class CatchUpSpeed { Gentle, Normal, Fast, VeryFast, Immediate };

inline constexpr std::array<CatchUpSpeed, 5> kCatchUpSpeeds = {
    CatchUpSpeed::Gentle, CatchUpSpeed::Normal, CatchUpSpeed::Fast, CatchUpSpeed::VeryFast,
    CatchUpSpeed::Immediate};

double catchUpRawValue(CatchUpSpeed speed);
// Only the exact raw values 2, 4, 8, 16 and 0 name a speed.
std::optional<CatchUpSpeed> catchUpSpeedFromRaw(double raw);
// Points per second for a font size; infinite for Immediate. A line is 1.35 × font size.
double catchUpCap(CatchUpSpeed speed, double fontSize);

enum class HudMode { Big, Small, Hidden };

QString hudModeText(HudMode mode); // "big", "small", "hidden"
// "big" and "hidden" name their mode; anything else is Small.
HudMode hudModeFromText(const std::optional<QString>& text);

enum class PrompterThemePreset { Dark, Light, ColorOnWhite, Custom };

inline constexpr std::array<PrompterThemePreset, 4> kThemePresets = {
    PrompterThemePreset::Dark, PrompterThemePreset::Light, PrompterThemePreset::ColorOnWhite,
    PrompterThemePreset::Custom};

QString themeRawValue(PrompterThemePreset preset); // "dark", "light", "colorOnWhite", "custom"
QString themeLabel(PrompterThemePreset preset);    // "Sombre", "Clair", "Texte coloré", "Personnalisé"
// Exact raw values only (case matters); anything else is Dark.
PrompterThemePreset themeFromRaw(const std::optional<QString>& raw);
PrompterThemePreset nextTheme(PrompterThemePreset preset);

enum class RecordingQuality { Maximum, High, Standard };

QString recordingQualityText(RecordingQuality quality); // "maximum", "high", "standard"
// "high" and "standard" name their quality; anything else is Maximum.
RecordingQuality recordingQualityFromText(const std::optional<QString>& text);

// A reading position held across a relayout until the media time `until`.
struct RelayoutAnchor {
    double position = 0;
    double until = 0;
    bool operator==(const RelayoutAnchor&) const = default;
};

// Shared timed playback: word position `pos` at media time `time`, advancing
// `wps` words a second.
struct TimedAnchor {
    double pos = 0;
    double wps = 0;
    double time = 0;
    bool operator==(const TimedAnchor&) const = default;
};

// Base speed (points a second) computed for the anchor of time `time`.
struct TimedBase {
    double time = 0;
    double px = 0;
    bool operator==(const TimedBase&) const = default;
};

// The last accepted word and when it was accepted, for the reading pace.
struct PaceSample {
    int index = 0;
    double time = 0;
    bool operator==(const PaceSample&) const = default;
};

// The inputs of the last minimap rebuild.
struct MinimapKey {
    int textVersion = 0;
    double colWidth = 0;
    double fontSize = 0;
    long long contentHeight = 0; // rounded, halves away from zero
    bool operator==(const MinimapKey&) const = default;
};

// The take being recorded.
struct PendingTake {
    QString title;
    QString person;
    int take = 0;
    QDateTime date;
    QStringList others;
    bool operator==(const PendingTake&) const = default;
};

// A message is a warning (shown 8 s instead of 2.5 s) when, lower-cased, it
// contains one of the warning fragments.
bool isWarningToast(const QString& text);

} // namespace lisorel
