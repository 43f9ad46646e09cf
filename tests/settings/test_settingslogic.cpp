/*
 * Pins down the settings rules that can be checked without building a widget: labels, number
 * rounding, colour parsing, speaker colours, edits of the voice configuration and theme texts. The
 * tests are mostly tables of inputs and expected results passed to free functions, and they share
 * no state. Several expectations fix unusual results on purpose-built edge inputs, so a tidier
 * parser or formatter would change behaviour that is checked here.
 */
#include "settings/displaysettings.h"
#include "settings/settingssheet.h"
#include "settings/themechoice.h"
#include "settings/voicesettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace lisorel {
namespace {

TEST(SettingsSheet, TabsAndTheCloseLabel)
{
    QStringList titles;
    for (SettingsTab tab : kSettingsTabs) {
        titles << kSettingsTabTitle.text(tab);
        // Title and tab must map both ways, so two tabs with the same title would make this fail
        // for one of them.
        EXPECT_EQ(kSettingsTabTitle.find(kSettingsTabTitle.text(tab)), tab);
    }
    EXPECT_EQ(titles, (QStringList{"Voix", "Affichage", "Thème", "Enregistrement", "Séance"}));
    // The lookup is case sensitive: "voix" does not find "Voix", and an unknown title gives no
    // value instead of a default tab.
    EXPECT_EQ(kSettingsTabTitle.find(QStringLiteral("voix")), std::nullopt);

    struct Case {
        bool inRoom, connecting;
        const char* label;
    };
    // Being in a room or still connecting is enough on its own for the longer label. Only with
    // both false does it shrink to "Fermer".
    for (const Case& c : {Case{false, false, "Fermer"}, Case{true, false, "Fermer (rester connecté)"},
                          Case{false, true, "Fermer (rester connecté)"}, Case{true, true, "Fermer (rester connecté)"}})
        EXPECT_EQ(settingsCloseLabel(c.inRoom, c.connecting), QString::fromUtf8(c.label));
}

TEST(DisplaySettings, BoldValueTextAndSliderRounding)
{
    // Zero has its own wording. Other weights get a plus sign in front of the number whatever its
    // sign, which is why -2 reads "+-2".
    for (const auto& [weight, text] : std::vector<std::pair<int, const char*>>{
             {0, "gras ordinaire"}, {1, "+1"}, {4, "+4"}, {5, "+5"}, {-2, "+-2"}})
        EXPECT_EQ(boldValueText(weight), QString::fromUtf8(text)) << weight;

    struct Case {
        double value;
        std::int64_t integer;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN becomes 0, and 1e300
    // stops at 9.2e18, just under the 64-bit limit, because converting a double outside that range
    // is undefined in C++.
    for (const Case& c : std::vector<Case>{{2.5, 3},
                                           {2.49, 2},
                                           {-2.5, -3},
                                           {0.5, 1},
                                           {-0.5, -1},
                                           {40.5, 41},
                                           {5, 5},
                                           {std::numeric_limits<double>::quiet_NaN(), 0},
                                           {1e300, std::int64_t(9.2e18)}})
        EXPECT_EQ(sliderInteger(c.value), c.integer) << c.value;
}

TEST(DisplaySettings, TintOnTickAndColourFromAColourText)
{
    EXPECT_EQ(tintWhenTicked(true), QStringLiteral("#ffd84d"));
    EXPECT_EQ(tintWhenTicked(false), QStringLiteral("#9a3d00"));
    EXPECT_FALSE(showsTintWell(QString()));
    EXPECT_TRUE(showsTintWell(QStringLiteral("#9a3d00")));

    struct Case {
        const char* text;
        QColor color;
    };
    // The first character is dropped and the rest is read as one hexadecimal number whose low 24
    // bits are the colour. "#abc" is 0x000abc, hence 00, 0a, bc, and "ff0000" loses an f to become
    // 0x0f0000. Text that is not entirely a hexadecimal number gives black, including a space or a
    // 0x prefix after the first character.
    for (const Case& c : std::vector<Case>{
             {"#ffd84d", QColor(0xff, 0xd8, 0x4d)},
             {"#9A3D00", QColor(0x9a, 0x3d, 0x00)},
             {"#abc", QColor(0x00, 0x0a, 0xbc)},         // a short number is the low bits
             {"#ff00ff00", QColor(0x00, 0xff, 0x00)},   // above 24 bits only the low 24 count
             {"#", QColor(0, 0, 0)},
             {"", QColor(0, 0, 0)},
             {"#zz0000", QColor(0, 0, 0)},
             {"# ff0000", QColor(0, 0, 0)},
             {"#0x10", QColor(0, 0, 0)},
             {"#11111111111111111", QColor(0, 0, 0)},    // more than 64 bits: not a number
             {"ff0000", QColor(0x0f, 0x00, 0x00)},       // the first character is skipped whatever it is
         }) {
        const QColor color = colorFromColorText(QString::fromUtf8(c.text));
        EXPECT_EQ(color, c.color) << c.text;
        // The result is opaque for all these inputs, even for "#ff00ff00" with its eight digits.
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(DisplaySettings, SpeakerCirclesAutoTintAndOutlines)
{
    EXPECT_EQ(speakerCircleColors(true),
              (std::array<QString, 8>{"#ff6b6b", "#ffd84d", "#5eb1ff", "#ffb340", "#5fd38d", "#ff7fb6", "#b99cff",
                                      "#4fd8d8"}));
    EXPECT_EQ(speakerCircleColors(false),
              (std::array<QString, 8>{"#c62828", "#8a6d00", "#0062c4", "#b85a00", "#1d7f4b", "#c2256d", "#6b3fb8",
                                      "#0b7f86"}));

    struct Shown {
        bool on;
        std::size_t speakers;
        bool shown;
    };
    // The colours need the option on and at least two speakers, as one colour would tell nobody
    // apart.
    for (const Shown& s : {Shown{true, 2, true}, Shown{true, 5, true}, Shown{true, 1, false}, Shown{true, 0, false},
                           Shown{false, 3, false}})
        EXPECT_EQ(showsSpeakerColors(s.on, s.speakers), s.shown) << s.on << s.speakers;

    // Keys are in lower case. The cases below look them up as "Marie" and "MARIE", so the
    // functions must fold the case of the name they are given.
    const QMap<QString, QString> own{{"marie", "#5eb1ff"}, {"paul", "#123456"}};
    struct Case {
        const char* speaker;
        AutoTint tint;
        int outlined; // index of the outlined dark circle, -1 for none
    };
    // "#5eb1ff" is at index 2 of the dark circles, so Marie's third circle gets a width of 2 and
    // the other seven get 0. The tint is Secondary once a speaker has an own colour, and Accent
    // for Jean, who has none.
    for (const Case& c : {Case{"Marie", AutoTint::Secondary, 2}, Case{"MARIE", AutoTint::Secondary, 2},
                          // An own colour that is none of the circles outlines none.
                          Case{"Paul", AutoTint::Secondary, -1}, Case{"Jean", AutoTint::Accent, -1}}) {
        const QString speaker = QString::fromUtf8(c.speaker);
        EXPECT_EQ(autoButtonTint(own, speaker), c.tint) << c.speaker;
        const auto& circles = speakerCircleColors(true);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(circleOutlineWidth(own, speaker, circles[std::size_t(i)]), i == c.outlined ? 2.0 : 0.0)
                << c.speaker << " circle " << i;
    }
    EXPECT_EQ(circleToolTip(QStringLiteral("Marie"), QStringLiteral("#ff6b6b")), QStringLiteral("Marie : #ff6b6b"));
}

TEST(VoiceSettings, OneControlReplacesOneFieldOfTheCurrentConfiguration)
{
    AlignmentConfig current;
    // Expected results below are copies of this configuration with one field altered, so an edit
    // that touched a second field would fail the comparison.
    current.lookBehind = 33;
    current.missesBeforeWideSearch = 7; // a field the view never shows stays as it is

    const auto& rows = advancedVoiceRows();
    QStringList titles;
    for (const VoiceSettingRow& row : rows)
        titles << row.title;
    EXPECT_EQ(titles, (QStringList{"Fenêtre en avant", "Fenêtre en arrière", "Retour en arrière étendu",
                                   "Récupération élargie", "Aider la reconnaissance avec les mots du texte",
                                   "Avance de secours", "Avance de secours maximale"}));

    // Each slider's range is its field's clamp range: the clamp changes nothing set here.
    for (const VoiceSettingRow& row : rows) {
        // Rows without a number are not sliders and have no range to check.
        if (!row.number)
            continue;
        SCOPED_TRACE(row.title.toStdString());
        for (int v : {row.minimum, row.maximum}) {
            const AlignmentConfig edited = withNumber(current, row.number, v);
            EXPECT_EQ(edited.clamped(), edited);
        }
        // One step below the minimum must be altered by the clamp. Together with the check above,
        // this shows that the slider starts exactly where the allowed range does.
        EXPECT_NE(withNumber(current, row.number, row.minimum - 1).clamped(), withNumber(current, row.number, row.minimum - 1));
    }

    AlignmentConfig expected = current;
    expected.lookAhead = 41;
    // The slider's double is rounded before it is stored: 40.5 becomes 41 and not 40.
    EXPECT_EQ(withNumber(current, rows[0].number, 40.5), expected);
    EXPECT_EQ(wordCountText(41), QStringLiteral("41 mots"));

    expected = current;
    expected.wideSearchEnabled = true;
    EXPECT_EQ(withFlag(current, rows[3].flag, true), expected);
    expected = current;
    expected.matchTolerance = 0;
    EXPECT_EQ(withTolerance(current, 0), expected);
    EXPECT_EQ(toleranceLabels(), (std::array<QString, 3>{"Strict", "Normal", "Tolérant"}));

    // Automatic advance is on by default, so the row for its maximum, the last of the seven,
    // starts visible. Turning it off hides that row but not the first one.
    AlignmentConfig coasting;
    EXPECT_TRUE(showsRow(rows[6], coasting));
    coasting.autoAdvanceEnabled = false;
    EXPECT_FALSE(showsRow(rows[6], coasting));
    EXPECT_TRUE(showsRow(rows[0], coasting));
}

TEST(VoiceSettings, CatchUpLabelsAndTheDefaults)
{
    QStringList labels;
    for (const auto& [speed, label] : kCatchUpLabel.rows())
        labels << kCatchUpLabel.text(speed);
    // Both tables must have the same number of rows, so a speed added to one and forgotten in the
    // other is noticed.
    EXPECT_EQ(kCatchUpLabel.rows().size(), kCatchUpRawValue.rows().size());
    EXPECT_EQ(labels, (QStringList{"Douce", "Normale", "Rapide", "Très rapide", "Immédiate"}));

    const VoiceDefaults defaults;
    // Ties the defaults used by the reset to those of the configuration itself, so the two cannot
    // drift apart.
    EXPECT_EQ(defaults.config, AlignmentConfig::defaults());
    EXPECT_EQ(defaults.config.matchTolerance, 2);
    EXPECT_EQ(defaults.forward, CatchUpSpeed::Fast);
    EXPECT_EQ(defaults.backward, CatchUpSpeed::Normal);
}

TEST(ThemeChoice, SymbolsToastsAndWells)
{
    struct Case {
        PrompterThemePreset preset;
        const char* symbol;
        const char* toast;
        bool textWell, backgroundWell;
    };
    for (const Case& c : {Case{PrompterThemePreset::Dark, "circle.righthalf.filled", "Thème : Sombre", false, false},
                          Case{PrompterThemePreset::Light, "circle.lefthalf.filled", "Thème : Clair", false, false},
                          Case{PrompterThemePreset::ColorOnWhite, "paintbrush.fill", "Thème : Texte coloré", true, false},
                          Case{PrompterThemePreset::Custom, "eyedropper.halffull", "Thème : Personnalisé", true, true}}) {
        EXPECT_EQ(kThemeSymbol.text(c.preset), QString::fromUtf8(c.symbol));
        EXPECT_EQ(themeToast(c.preset), QString::fromUtf8(c.toast));
        // The two fixed themes offer no colour to choose, the coloured text theme offers the text
        // colour alone, and the custom theme offers both.
        EXPECT_EQ(showsTextColorWell(c.preset), c.textWell);
        EXPECT_EQ(showsBackgroundColorWell(c.preset), c.backgroundWell);
    }
}

} // namespace
} // namespace lisorel
