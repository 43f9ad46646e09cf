#include "engine/enginetypes.h"

#include <limits>

namespace lisorel {

double catchUpRawValue(CatchUpSpeed speed)
{
    switch (speed) {
    case CatchUpSpeed::Gentle: return 2;
    case CatchUpSpeed::Normal: return 4;
    case CatchUpSpeed::Fast: return 8;
    case CatchUpSpeed::VeryFast: return 16;
    case CatchUpSpeed::Immediate: return 0;
    }
    return 0;
}

std::optional<CatchUpSpeed> catchUpSpeedFromRaw(double raw)
{
    for (CatchUpSpeed speed : kCatchUpSpeeds)
        if (catchUpRawValue(speed) == raw)
            return speed;
    return std::nullopt;
}

double catchUpCap(CatchUpSpeed speed, double fontSize)
{
    if (speed == CatchUpSpeed::Immediate)
        return std::numeric_limits<double>::infinity();
    return 1.35 * fontSize * catchUpRawValue(speed);
}

QString hudModeText(HudMode mode)
{
    switch (mode) {
    case HudMode::Big: return QStringLiteral("big");
    case HudMode::Small: return QStringLiteral("small");
    case HudMode::Hidden: return QStringLiteral("hidden");
    }
    return QStringLiteral("small");
}

HudMode hudModeFromText(const std::optional<QString>& text)
{
    if (text == QStringLiteral("big"))
        return HudMode::Big;
    if (text == QStringLiteral("hidden"))
        return HudMode::Hidden;
    return HudMode::Small;
}

QString themeRawValue(PrompterThemePreset preset)
{
    switch (preset) {
    case PrompterThemePreset::Dark: return QStringLiteral("dark");
    case PrompterThemePreset::Light: return QStringLiteral("light");
    case PrompterThemePreset::ColorOnWhite: return QStringLiteral("colorOnWhite");
    case PrompterThemePreset::Custom: return QStringLiteral("custom");
    }
    return QStringLiteral("dark");
}

QString themeLabel(PrompterThemePreset preset)
{
    switch (preset) {
    case PrompterThemePreset::Dark: return QStringLiteral("Sombre");
    case PrompterThemePreset::Light: return QStringLiteral("Clair");
    case PrompterThemePreset::ColorOnWhite: return QStringLiteral("Texte coloré");
    case PrompterThemePreset::Custom: return QStringLiteral("Personnalisé");
    }
    return QString();
}

PrompterThemePreset themeFromRaw(const std::optional<QString>& raw)
{
    if (raw)
        for (PrompterThemePreset preset : kThemePresets)
            if (themeRawValue(preset) == *raw)
                return preset;
    return PrompterThemePreset::Dark;
}

PrompterThemePreset nextTheme(PrompterThemePreset preset)
{
    for (std::size_t i = 0; i < kThemePresets.size(); ++i)
        if (kThemePresets[i] == preset)
            return kThemePresets[(i + 1) % kThemePresets.size()];
    return PrompterThemePreset::Dark;
}

QString recordingQualityText(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::Maximum: return QStringLiteral("maximum");
    case RecordingQuality::High: return QStringLiteral("high");
    case RecordingQuality::Standard: return QStringLiteral("standard");
    }
    return QStringLiteral("maximum");
}

RecordingQuality recordingQualityFromText(const std::optional<QString>& text)
{
    if (text == QStringLiteral("high"))
        return RecordingQuality::High;
    if (text == QStringLiteral("standard"))
        return RecordingQuality::Standard;
    return RecordingQuality::Maximum;
}

bool isWarningToast(const QString& text)
{
    static const QString fragments[] = {
        QStringLiteral("\u26A0"),          QStringLiteral("annulé"),        QStringLiteral("refus"),
        QStringLiteral("impossible"),      QStringLiteral("échou"),         QStringLiteral("pas de connexion"),
        QStringLiteral("pas de caméra"),   QStringLiteral("en attente de"),
    };
    const QString lower = text.toLower();
    for (const QString& fragment : fragments)
        if (lower.contains(fragment))
            return true;
    return false;
}

} // namespace lisorel
