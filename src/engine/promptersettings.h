#pragma once

#include "base/defaults.h"
#include "engine/enginetypes.h"
#include "engine/observableproperty.h"
#include "script/textcoloring.h"

#include <QColor>
#include <QLatin1StringView>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

namespace lisorel {

// Lower-cased speaker name to "#rrggbb".
using SpeakerColorMap = QMap<QString, QString>;

// A setting written to its key on every assignment, also when the value is
// unchanged (then without a notification). `nameKey` is its key.
#define LISOREL_STORED_SETTING(Type, name, Name, key, ...)                         \
    LISOREL_PROPERTY_WITHOUT_SETTER(Type, name, Name, __VA_ARGS__)                  \
    static constexpr QLatin1StringView name##Key{key};                              \
    void set##Name(::lisorel::PropertyValue<Type> value)                            \
    {                                                                               \
        const bool changed = ::lisorel::assignProperty(m_##name, value);           \
        write(name##Key, m_##name);                                                 \
        if (changed)                                                                \
            emit name##Changed();                                                   \
    }

// A setting that assigning does not write: the action that changes it for the
// user calls saveName() (showing an aid, resizing the vignette).
#define LISOREL_ACTION_SETTING(Type, name, Name, key, ...)                         \
    LISOREL_PROPERTY(Type, name, Name, __VA_ARGS__)                                 \
    static constexpr QLatin1StringView name##Key{key};                              \
    void save##Name() { write(name##Key, m_##name); }

// The reading screen's display preferences, kept in the user defaults under
// "prompter.*": read once at construction (a missing value, or one of the wrong
// kind, gives the initial value written here) and written back as each line says.
class PrompterSettings final : public QObject {
    Q_OBJECT
public:
    explicit PrompterSettings(Defaults& defaults, QObject* parent = nullptr);

    // The text mirrored left to right.
    LISOREL_STORED_SETTING(bool, mirrored, Mirrored, "prompter.mirrored", false)
    LISOREL_STORED_SETTING(PrompterThemePreset, themePreset, ThemePreset, "prompter.themePreset",
                           PrompterThemePreset::Dark)
    LISOREL_STORED_SETTING(QColor, customTextColor, CustomTextColor, "prompter.customText", 0, 255, 255)
    LISOREL_STORED_SETTING(QColor, customBackgroundColor, CustomBackgroundColor, "prompter.customBackground", 255,
                           255, 255)
    // How bold text and speaker lines are coloured (see TextColoring::Options).
    LISOREL_STORED_SETTING(int, boldWeight, BoldWeight, "prompter.boldWeight", 0)
    LISOREL_STORED_SETTING(QString, boldTint, BoldTint, "prompter.boldTint")
    LISOREL_STORED_SETTING(bool, keepTextColors, KeepTextColors, "prompter.keepTextColors", false)
    LISOREL_STORED_SETTING(bool, speakerColors, SpeakerColors, "prompter.speakerColors", true)
    LISOREL_STORED_SETTING(SpeakerColorMap, speakerOwn, SpeakerOwn, "prompter.speakerOwn")
    LISOREL_STORED_SETTING(bool, hideCursorLine, HideCursorLine, "prompter.hideCursorLine", false)
    // The user's own speaker, lower case; empty for none.
    LISOREL_STORED_SETTING(QString, meSpeaker, MeSpeaker, "prompter.meSpeaker")
    LISOREL_STORED_SETTING(HudMode, hudMode, HudMode, "prompter.hudMode", HudMode::Small)
    // The caps of the follow movement towards a target ahead and behind.
    LISOREL_STORED_SETTING(CatchUpSpeed, catchUpForward, CatchUpForward, "prompter.catchUpForward",
                           CatchUpSpeed::Fast)
    LISOREL_STORED_SETTING(CatchUpSpeed, catchUpBackward, CatchUpBackward, "prompter.catchUpBackward",
                           CatchUpSpeed::Normal)
    LISOREL_STORED_SETTING(RecordingQuality, recordingQuality, RecordingQuality, "prompter.recQuality",
                           RecordingQuality::Maximum)

    // The reading aids and the camera vignette.
    LISOREL_ACTION_SETTING(bool, showMinimap, ShowMinimap, "prompter.showMinimap", true)
    LISOREL_ACTION_SETTING(bool, showBigTimer, ShowBigTimer, "prompter.showBigTimer", true)
    LISOREL_ACTION_SETTING(bool, showCamera, ShowCamera, "prompter.showCamera", false)
    LISOREL_ACTION_SETTING(bool, showHeardWords, ShowHeardWords, "prompter.showHeard", true)
    // 0 to 3, a stored larger value reads as 3.
    LISOREL_ACTION_SETTING(int, cameraSizeIndex, CameraSizeIndex, "prompter.cameraSize", 0)
    // The vignette's offset, stored as two numbers.
    LISOREL_PROPERTY(QSizeF, cameraOffset, CameraOffset, 0, 0)
    static constexpr QLatin1StringView cameraDXKey{"prompter.cameraDX"};
    static constexpr QLatin1StringView cameraDYKey{"prompter.cameraDY"};
    void saveCameraOffset();

    // (background, text) of the current theme.
    std::pair<QColor, QColor> themeColors() const;
    // What the text colouring needs of these settings and of the theme's background.
    TextColoring::Options coloringOptions() const;
    // Sets or clears one speaker's colour (the name is lower-cased) and writes the
    // whole map; observers hear of it even when nothing changed.
    void setSpeakerColor(const QString& name, const std::optional<QString>& hex);

    // A colour stored as three sRGB numbers; none unless it is exactly that.
    static std::optional<QColor> loadStoredColor(const Defaults& defaults, const QString& key);

private:
    void read();
    void write(QLatin1StringView key, bool value);
    void write(QLatin1StringView key, int value);
    void write(QLatin1StringView key, const QString& value);
    void write(QLatin1StringView key, const QColor& value);
    void write(QLatin1StringView key, const SpeakerColorMap& value);
    void write(QLatin1StringView key, PrompterThemePreset value);
    void write(QLatin1StringView key, HudMode value);
    void write(QLatin1StringView key, CatchUpSpeed value);
    void write(QLatin1StringView key, RecordingQuality value);

    Defaults& m_defaults;
};

} // namespace lisorel
