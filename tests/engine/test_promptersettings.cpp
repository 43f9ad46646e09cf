/*
 * Checks how the prompter's settings are read from a key-value store, written back and turned into
 * colours. Settings are built on an in-memory store: values put there beforehand show how reading
 * treats good and bad data, and values found there afterwards show what a setter saved. Signal
 * spies and a store observer tell a write apart from a change notice, since some setters do one
 * without the other. The theme and colouring tests then follow the chosen preset and custom
 * colours into the values derived from them.
 */
#include "engine/promptersettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lisorel::test {
namespace {

class PrompterSettingsTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the store must stay above the
    // settings built on it.
    MemoryDefaults defaults;
    PrompterSettings settings{defaults};
};

TEST_F(PrompterSettingsTest, StoredSettingsAndTheirFallbacks)
{
    struct Case {
        const char* key;
        QJsonValue stored;
        std::function<bool(const PrompterSettings&)> check;
    };
    // A value of the wrong type or an unknown word gives the setting's default and not an error.
    // Enum words are case-sensitive, so "Light" reads as Dark and "BIG" as Small. A colour needs
    // three numbers: two, or a string among them, bring back the default. A stored 1 turns
    // mirrored on, yet a stored 0 does not turn speakerColors off, and the string "true" does not
    // count as true. A camera size outside 0 to 3 is brought to the nearest end, so 7 gives 3 and
    // -2 gives 0.
    const std::vector<Case> cases = {
        {"prompter.mirrored", true, [](auto& e) { return e.mirrored(); }},
        {"prompter.mirrored", 1, [](auto& e) { return e.mirrored(); }},
        {"prompter.themePreset", "colorOnWhite", [](auto& e) { return e.themePreset() == PrompterThemePreset::ColorOnWhite; }},
        {"prompter.themePreset", "Light", [](auto& e) { return e.themePreset() == PrompterThemePreset::Dark; }},
        {"prompter.customText", QJsonArray{1, 0, 0}, [](auto& e) { return e.customTextColor() == QColor(Qt::red); }},
        {"prompter.customText", QJsonArray{1, 0}, [](auto& e) { return e.customTextColor() == QColor(0, 255, 255); }},
        {"prompter.customBackground", QJsonArray{0, "1", 0}, [](auto& e) { return e.customBackgroundColor() == QColor(Qt::white); }},
        {"prompter.boldWeight", 3, [](auto& e) { return e.boldWeight() == 3; }},
        {"prompter.boldTint", "#ff0000", [](auto& e) { return e.boldTint() == "#ff0000"; }},
        {"prompter.keepTextColors", "true", [](auto& e) { return !e.keepTextColors(); }},
        {"prompter.speakerColors", false, [](auto& e) { return !e.speakerColors(); }},
        {"prompter.speakerColors", 0, [](auto& e) { return e.speakerColors(); }},
        {"prompter.speakerOwn", QJsonObject{{"marie", "#112233"}}, [](auto& e) { return e.speakerOwn().value("marie") == "#112233"; }},
        {"prompter.speakerOwn", QJsonObject{{"marie", 3}}, [](auto& e) { return e.speakerOwn().isEmpty(); }},
        {"prompter.showMinimap", "no", [](auto& e) { return e.showMinimap(); }},
        {"prompter.showBigTimer", false, [](auto& e) { return !e.showBigTimer(); }},
        {"prompter.showCamera", true, [](auto& e) { return e.showCamera(); }},
        {"prompter.cameraSize", 7, [](auto& e) { return e.cameraSizeIndex() == 3; }},
        {"prompter.cameraSize", -2, [](auto& e) { return e.cameraSizeIndex() == 0; }},
        {"prompter.cameraDX", -40.5, [](auto& e) { return e.cameraOffset().width() == -40.5; }},
        {"prompter.hudMode", "big", [](auto& e) { return e.hudMode() == HudMode::Big; }},
        {"prompter.hudMode", "hidden", [](auto& e) { return e.hudMode() == HudMode::Hidden; }},
        {"prompter.hudMode", "BIG", [](auto& e) { return e.hudMode() == HudMode::Small; }},
        {"prompter.catchUpForward", 5.0, [](auto& e) { return e.catchUpForward() == CatchUpSpeed::Fast; }},
        {"prompter.catchUpForward", 0.0, [](auto& e) { return e.catchUpForward() == CatchUpSpeed::Immediate; }},
        {"prompter.catchUpBackward", 16, [](auto& e) { return e.catchUpBackward() == CatchUpSpeed::VeryFast; }},
        {"prompter.catchUpBackward", "2", [](auto& e) { return e.catchUpBackward() == CatchUpSpeed::Normal; }},
        {"prompter.showHeard", false, [](auto& e) { return !e.showHeardWords(); }},
        {"prompter.recQuality", "standard", [](auto& e) { return e.recordingQuality() == RecordingQuality::Standard; }},
        {"prompter.recQuality", "low", [](auto& e) { return e.recordingQuality() == RecordingQuality::Maximum; }},
        {"prompter.meSpeaker", "marie", [](auto& e) { return e.meSpeaker() == "marie"; }},
        {"prompter.hideCursorLine", true, [](auto& e) { return e.hideCursorLine(); }},
    };
    for (const Case& c : cases) {
        // The value is wrapped in an array because a QJsonDocument can hold only an array or an
        // object at its top level.
        SCOPED_TRACE(std::string(c.key) + " = " + QJsonDocument(QJsonArray{c.stored}).toJson().toStdString());
        // Each case gets its own store, filled before the settings are built on it, so no value
        // leaks from one case to the next.
        MemoryDefaults store;
        store.setValue(QString::fromLatin1(c.key), c.stored);
        const PrompterSettings read(store);
        EXPECT_TRUE(c.check(read));
    }
}

TEST_F(PrompterSettingsTest, PersistedPropertiesWriteOnEveryAssignmentAndNotifyOnlyOnChange)
{
    QSignalSpy themeChanged(&settings, &PrompterSettings::themePresetChanged);
    int writes = 0;
    // Counts assignments that reach the store, apart from the signal, which the spy counts.
    defaults.addObserver([&](const QString& key) {
        if (key == QStringLiteral("prompter.themePreset"))
            ++writes;
    });
    // Dark is already the preset, so this is written to the store but raises no signal.
    settings.setThemePreset(PrompterThemePreset::Dark);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(themeChanged.count(), 0);
    settings.setThemePreset(PrompterThemePreset::Custom);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(themeChanged.count(), 1);
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.themePreset")), QStringLiteral("custom"));

    settings.setCatchUpBackward(CatchUpSpeed::Immediate);
    // Catch-up speeds are saved as numbers, with 0 for Immediate, while the preset, HUD mode and
    // quality are saved as words.
    EXPECT_EQ(defaults.number(QStringLiteral("prompter.catchUpBackward")), 0.0);
    settings.setCustomBackgroundColor(QColor::fromRgbF(0.5f, 0.25f, 1.0f));
    const QJsonArray stored = defaults.value(QStringLiteral("prompter.customBackground")).toArray();
    // An ASSERT, since the next check indexes into the array.
    ASSERT_EQ(stored.size(), 3);
    // QColor keeps 16 bits a channel, so 0.25 comes back as 16384 / 65535, about 0.250004, and
    // needs a tolerance.
    EXPECT_NEAR(stored[1].toDouble(), 0.25, 1e-4);
    EXPECT_EQ(PrompterSettings::loadStoredColor(defaults, QStringLiteral("prompter.customBackground")),
              QColor::fromRgbF(0.5f, 0.25f, 1.0f));
    settings.setHudMode(HudMode::Hidden);
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.hudMode")), QStringLiteral("hidden"));
    settings.setRecordingQuality(RecordingQuality::High);
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.recQuality")), QStringLiteral("high"));

    // Properties saved only by their actions.
    settings.setShowMinimap(false);
    settings.setCameraSizeIndex(2);
    // A null value means the key was never written: these two setters change the setting without
    // saving it.
    EXPECT_TRUE(defaults.value(QStringLiteral("prompter.showMinimap")).isNull());
    EXPECT_TRUE(defaults.value(QStringLiteral("prompter.cameraSize")).isNull());
}

TEST_F(PrompterSettingsTest, ThemeColours)
{
    // Both custom colours are set first and differ from black and white, so a preset that wrongly
    // used one would show.
    settings.setCustomTextColor(QColor(Qt::red));
    settings.setCustomBackgroundColor(QColor(Qt::blue));
    struct Case {
        PrompterThemePreset preset;
        QColor background, text;
    };
    // Dark and Light ignore the custom colours, ColorOnWhite takes only the custom text colour,
    // and Custom takes both.
    for (const Case& c : {Case{PrompterThemePreset::Dark, Qt::black, Qt::white},
                          Case{PrompterThemePreset::Light, Qt::white, Qt::black},
                          Case{PrompterThemePreset::ColorOnWhite, Qt::white, Qt::red},
                          Case{PrompterThemePreset::Custom, Qt::blue, Qt::red}}) {
        settings.setThemePreset(c.preset);
        // The pair is background first, then text.
        EXPECT_EQ(settings.themeColors(), std::make_pair(c.background, c.text)) << kThemePresetRawValue.text(c.preset).toStdString();
    }
}

TEST_F(PrompterSettingsTest, ColouringOptionsFollowTheSettingsAndTheBackground)
{
    settings.setBoldWeight(2);
    settings.setBoldTint(QStringLiteral("#ff8800"));
    settings.setKeepTextColors(true);
    settings.setSpeakerColors(false);
    settings.setSpeakerColor(QStringLiteral("Marie"), QStringLiteral("#123456"));
    TextColoring::Options options = settings.coloringOptions();
    EXPECT_EQ(options.boldWeight, 2);
    EXPECT_EQ(options.boldTint, QStringLiteral("#ff8800"));
    EXPECT_TRUE(options.keepTextColors);
    EXPECT_FALSE(options.speakerColors);
    // The colour was set for "Marie" but is found under the lower-case key.
    EXPECT_EQ(options.speakerOwn.value(QStringLiteral("marie")), QStringLiteral("#123456"));
    // No preset has been set in this test, so this is the default Dark one with its black
    // background.
    EXPECT_TRUE(options.darkBackground);

    settings.setThemePreset(PrompterThemePreset::Light);
    EXPECT_FALSE(settings.coloringOptions().darkBackground);
    settings.setThemePreset(PrompterThemePreset::Custom);
    struct Case {
        double grey;
        bool dark;
    };
    // The limit between dark and light lies at 0.55, which itself counts as light. Held in 16 bits
    // it is 36044 / 65535, about 0.549996, so it must not turn dark through that rounding, while
    // 0.549 must stay dark.
    for (const Case& c : {Case{0.5, true}, Case{0.6, false}, Case{0.55, false}, Case{0.549, true}}) {
        // Through the store, as a custom background comes back after a restart.
        defaults.setValue(QStringLiteral("prompter.customBackground"), QJsonArray{c.grey, c.grey, c.grey});
        // loadStoredColor gives an optional; it can be dereferenced here because the array just
        // stored has three numbers.
        settings.setCustomBackgroundColor(*PrompterSettings::loadStoredColor(defaults, QStringLiteral("prompter.customBackground")));
        EXPECT_EQ(settings.coloringOptions().darkBackground, c.dark) << c.grey;
    }
}

TEST_F(PrompterSettingsTest, SpeakerColoursAreKeyedByTheLowerCaseName)
{
    QSignalSpy changed(&settings, &PrompterSettings::speakerOwnChanged);
    settings.setSpeakerColor(QStringLiteral("JeAn"), QStringLiteral("#00ff00"));
    EXPECT_EQ(settings.speakerOwn(), (SpeakerColorMap{{QStringLiteral("jean"), QStringLiteral("#00ff00")}}));
    EXPECT_EQ(defaults.object(QStringLiteral("prompter.speakerOwn")),
              (QJsonObject{{QStringLiteral("jean"), QStringLiteral("#00ff00")}}));
    // An empty colour removes the entry, and the name is lowered here too, so "JEAN" finds what
    // "JeAn" stored.
    settings.setSpeakerColor(QStringLiteral("JEAN"), std::nullopt);
    EXPECT_TRUE(settings.speakerOwn().isEmpty());
    EXPECT_EQ(defaults.object(QStringLiteral("prompter.speakerOwn")), QJsonObject{});
    // Removing what is not there still tells the observers.
    settings.setSpeakerColor(QStringLiteral("Paul"), std::nullopt);
    // One signal for each call: the colour set, the colour removed, and the removal of a name that
    // had none. The theme preset differs, staying silent when nothing changes.
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
} // namespace lisorel::test
