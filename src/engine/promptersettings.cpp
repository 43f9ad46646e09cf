/*
 * Turns stored preference values into typed members and back again. Construction runs one pass
 * over the store, in which each value goes through a converter that either yields a usable value
 * or leaves the member at its initial one. After that the members are the source of truth: setters
 * and save calls hand them to a write overload, which stores them in the form the reading pass
 * accepts. The theme colours and colouring options are computed from the members on each call, so
 * they hold no state of their own.
 */
#include "engine/promptersettings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

// The store's own Boolean reading: numbers count by being non-zero, texts
// "true"/"yes" or a non-zero integer; anything else (a missing key included) is false.
bool platformBoolean(const Defaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        // Case and outer spaces do not count, so " YES " is true. toInt() gives 0 for text that is
        // not a whole number, so "2" is true while "0", "1.5" and "on" are false.
        const QString text = value.toString().trimmed().toLower();
        return text == QStringLiteral("true") || text == QStringLiteral("yes") || text.toInt() != 0;
    }
    return false;
}

// Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2. The limit of 1e9 keeps the number
// within int, since converting a double outside that range is undefined; NaN needs its own test
// because it passes every comparison with the limit.
std::optional<int> integerSetting(const Defaults& defaults, const QString& key)
{
    const std::optional<double> number = defaults.number(key);
    if (!number || !std::isfinite(*number) || std::abs(*number) > 1e9)
        return std::nullopt;
    return int(std::trunc(*number));
}

// A map of texts to texts; none when any value is not a text.
std::optional<SpeakerColorMap> speakerMapSetting(const Defaults& defaults, const QString& key)
{
    const std::optional<QJsonObject> object = defaults.object(key);
    if (!object)
        return std::nullopt;
    SpeakerColorMap map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    // An empty object gives an empty map, not none, so it still counts as a stored value.
    return map;
}

} // namespace

// Only a reference to the store is kept, so the store must outlive this object.
PrompterSettings::PrompterSettings(Defaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    read();
}

// Assigns the members directly instead of through their setters, so loading neither writes back to
// the store nor notifies.
void PrompterSettings::read()
{
    // Every fallback is the member's initial value, given with its declaration.
    const Defaults& d = m_defaults;
    // platformBoolean has no "missing" result: an absent key gives false and replaces the member's
    // value. That suits only settings that start as false; those starting as true, such as the
    // minimap, need the optional from boolean().
    m_mirrored = platformBoolean(d, mirroredKey);
    m_themePreset = kThemePresetRawValue.find(d.string(themePresetKey)).value_or(m_themePreset);
    m_customTextColor = loadStoredColor(d, customTextColorKey).value_or(m_customTextColor);
    m_customBackgroundColor = loadStoredColor(d, customBackgroundColorKey).value_or(m_customBackgroundColor);
    m_boldWeight = integerSetting(d, boldWeightKey).value_or(m_boldWeight);
    m_boldTint = d.string(boldTintKey).value_or(m_boldTint);
    m_keepTextColors = d.boolean(keepTextColorsKey).value_or(m_keepTextColors);
    m_speakerColors = d.boolean(speakerColorsKey).value_or(m_speakerColors);
    m_speakerOwn = speakerMapSetting(d, speakerOwnKey).value_or(m_speakerOwn);
    m_hideCursorLine = platformBoolean(d, hideCursorLineKey);
    m_meSpeaker = d.string(meSpeakerKey).value_or(m_meSpeaker);
    m_showMinimap = d.boolean(showMinimapKey).value_or(m_showMinimap);
    m_showBigTimer = d.boolean(showBigTimerKey).value_or(m_showBigTimer);
    m_showCamera = d.boolean(showCameraKey).value_or(m_showCamera);
    // A negative size is never written; it reads as the smallest.
    m_cameraSizeIndex = std::clamp(integerSetting(d, cameraSizeIndexKey).value_or(m_cameraSizeIndex), 0, 3);
    const double dx = d.number(cameraDXKey, 0);
    const double dy = d.number(cameraDYKey, 0);
    // Each component is checked by itself, so a non-finite width becomes 0 while a good height is
    // kept.
    m_cameraOffset = QSizeF(std::isfinite(dx) ? dx : 0, std::isfinite(dy) ? dy : 0);
    m_hudMode = kHudModeText.find(d.string(hudModeKey)).value_or(m_hudMode);
    m_catchUpForward = kCatchUpRawValue.find(d.number(catchUpForwardKey)).value_or(m_catchUpForward);
    m_catchUpBackward = kCatchUpRawValue.find(d.number(catchUpBackwardKey)).value_or(m_catchUpBackward);
    m_showHeardWords = d.boolean(showHeardWordsKey).value_or(m_showHeardWords);
    m_recordingQuality = kRecordingQualityText.find(d.string(recordingQualityKey)).value_or(m_recordingQuality);
}

// The setting macros call write() with the member itself, so its type picks the overload; a
// setting of a new enum class needs one of its own.
void PrompterSettings::write(QLatin1StringView key, bool value) { m_defaults.setValue(key, value); }
void PrompterSettings::write(QLatin1StringView key, int value) { m_defaults.setValue(key, value); }
void PrompterSettings::write(QLatin1StringView key, const QString& value) { m_defaults.setValue(key, value); }

void PrompterSettings::write(QLatin1StringView key, const QColor& value)
{
    // An invalid colour is stored as black, so the array holds three numbers that loadStoredColor
    // accepts. Alpha is not stored: a translucent colour reads back opaque.
    const QColor rgb = value.isValid() ? value.toRgb() : QColor(Qt::black);
    m_defaults.setValue(key, QJsonArray{rgb.redF(), rgb.greenF(), rgb.blueF()});
}

void PrompterSettings::write(QLatin1StringView key, const SpeakerColorMap& value)
{
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(it.key(), it.value());
    m_defaults.setValue(key, object);
}

void PrompterSettings::write(QLatin1StringView key, PrompterThemePreset value)
{
    // The enum overloads use the same tables as read(), which is what lets a written value be
    // found again.
    m_defaults.setValue(key, kThemePresetRawValue.text(value));
}
void PrompterSettings::write(QLatin1StringView key, HudMode value) { m_defaults.setValue(key, kHudModeText.text(value)); }
void PrompterSettings::write(QLatin1StringView key, CatchUpSpeed value)
{
    m_defaults.setValue(key, kCatchUpRawValue.valueOf(value));
}
void PrompterSettings::write(QLatin1StringView key, RecordingQuality value)
{
    m_defaults.setValue(key, kRecordingQualityText.text(value));
}

void PrompterSettings::saveCameraOffset()
{
    // Setting the offset only notifies; it reaches the store through this call.
    m_defaults.setValue(cameraDXKey, m_cameraOffset.width());
    m_defaults.setValue(cameraDYKey, m_cameraOffset.height());
}

std::optional<QColor> PrompterSettings::loadStoredColor(const Defaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() != 3)
        return std::nullopt;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        if (!array[i].isDouble())
            return std::nullopt;
        const double v = array[i].toDouble();
        // Numbers out of range are pulled in, not rejected: 1.4 becomes 1 and -0.2 becomes 0. The
        // finite test comes first because clamping NaN would return NaN.
        c[i] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}

std::pair<QColor, QColor> PrompterSettings::themeColors() const
{
    switch (m_themePreset) {
    case PrompterThemePreset::Dark: return {QColor(Qt::black), QColor(Qt::white)};
    case PrompterThemePreset::Light: return {QColor(Qt::white), QColor(Qt::black)};
    case PrompterThemePreset::ColorOnWhite: return {QColor(Qt::white), m_customTextColor};
    case PrompterThemePreset::Custom: return {m_customBackgroundColor, m_customTextColor};
    }
    // Reached only by a value that no case names; it gets the dark pair.
    return {QColor(Qt::black), QColor(Qt::white)};
}

TextColoring::Options PrompterSettings::coloringOptions() const
{
    const QColor background = themeColors().first;
    const QColor rgb = background.isValid() ? background.toRgb() : QColor(Qt::black);
    // Green weighs most: pure green gives 0.587 and counts as light, pure red gives 0.299 and
    // counts as dark.
    double luminance = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
    // Colours keep 16 bits a component: a stored 0.55 comes back as 0.549996, so
    // the luminance is compared at four decimals.
    luminance = std::round(luminance * 10000) / 10000;

    TextColoring::Options options;
    options.boldWeight = m_boldWeight;
    options.boldTint = m_boldTint;
    options.keepTextColors = m_keepTextColors;
    options.speakerColors = m_speakerColors;
    options.speakerOwn = m_speakerOwn;
    // The comparison is strict, so a luminance that rounds to exactly 0.55 is a light background.
    options.darkBackground = luminance < 0.55;
    return options;
}

void PrompterSettings::setSpeakerColor(const QString& name, const std::optional<QString>& hex)
{
    // The map is changed in place, not through setSpeakerOwn(), so the write and the signal have
    // to be issued here by hand.
    const QString key = TextColoring::speakerKey(name);
    if (hex)
        m_speakerOwn.insert(key, *hex);
    else
        m_speakerOwn.remove(key);
    write(speakerOwnKey, m_speakerOwn);
    emit speakerOwnChanged();
}

} // namespace lisorel
