#pragma once

#include "base/enumtext.h"
#include "base/playbacksync.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace lisorel {

// Constants of the follow movement (points and seconds).
struct ScrollEngine {
    double slowSpeed = 30;        // slowest follow speed
    double fastThreshold = 150;   // beyond this distance the follow speed is the cap
    double startupFastWindow = 3; // seconds after voice starts during which the cap applies
};

// How many text lines per second following may catch up (Immediate: no cap).
enum class CatchUpSpeed { Gentle, Normal, Fast, VeryFast, Immediate };

// The stored raw values, in the order the settings offer them.
inline constexpr auto kCatchUpRawValue = enumTable<CatchUpSpeed, double>(
    {{CatchUpSpeed::Gentle, 2}, {CatchUpSpeed::Normal, 4}, {CatchUpSpeed::Fast, 8}, {CatchUpSpeed::VeryFast, 16},
     {CatchUpSpeed::Immediate, 0}});

// Points per second for a font size; infinite for Immediate. A line is 1.35 × font size.
double catchUpCap(CatchUpSpeed speed, double fontSize);

enum class HudMode { Big, Small, Hidden };

inline constexpr auto kHudModeText =
    enumTable<HudMode, QStringView>({{HudMode::Big, u"big"}, {HudMode::Small, u"small"}, {HudMode::Hidden, u"hidden"}});

// The colour themes, in the order of the theme picker and of the theme cycle.
enum class PrompterThemePreset { Dark, Light, ColorOnWhite, Custom };

inline constexpr auto kThemePresetRawValue = enumTable<PrompterThemePreset, QStringView>(
    {{PrompterThemePreset::Dark, u"dark"}, {PrompterThemePreset::Light, u"light"},
     {PrompterThemePreset::ColorOnWhite, u"colorOnWhite"}, {PrompterThemePreset::Custom, u"custom"}});
inline constexpr auto kThemePresetLabel = enumTable<PrompterThemePreset, QStringView>(
    {{PrompterThemePreset::Dark, u"Sombre"}, {PrompterThemePreset::Light, u"Clair"},
     {PrompterThemePreset::ColorOnWhite, u"Texte coloré"}, {PrompterThemePreset::Custom, u"Personnalisé"}});

enum class RecordingQuality { Maximum, High, Standard };

inline constexpr auto kRecordingQualityText = enumTable<RecordingQuality, QStringView>(
    {{RecordingQuality::Maximum, u"maximum"}, {RecordingQuality::High, u"high"},
     {RecordingQuality::Standard, u"standard"}});

// A reading position held across a relayout until the media time `until`.
// After an edit, while the layout of the text before it (`shownBefore`, its
// text version) is still shown, the reader stays at `heldOffset` on it, and
// the hold counts from when the new text is shown.
struct RelayoutAnchor {
    double position = 0;
    double until = 0;
    std::optional<int> shownBefore;
    double heldOffset = 0;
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

// Where this machine's timed scrolling stands, to tell the peers: a fractional
// word position and a pace in words a second.
struct PlaybackPosition {
    double pos = 0;
    double wps = 0;
    bool operator==(const PlaybackPosition&) const = default;
};

// The inputs of the last minimap rebuild.
struct MinimapKey {
    int textVersion = 0;
    double colWidth = 0;
    double fontSize = 0;
    long long contentHeight = 0; // rounded, halves away from zero
    bool operator==(const MinimapKey&) const = default;
};

// Reading positions sampled during a take: [seconds, word] pairs.
using ReadingTrack = std::vector<std::array<double, 2>>;

// The take being recorded.
struct PendingTake {
    QString title;
    QString person;
    int take = 0;
    QDateTime date;
    QStringList others;
    bool operator==(const PendingTake&) const = default;
};

// Who takes part in a take: the reader, the room's other members and the
// call's témoin page, if any.
struct TakeParticipants {
    QString person;
    QStringList others;
    std::optional<QString> temoinURL;
    bool operator==(const TakeParticipants&) const = default;
};

// A message is a warning (shown 8 s instead of 2.5 s) when, lower-cased, it
// contains one of the warning fragments.
bool isWarningToast(const QString& text);

} // namespace lisorel
