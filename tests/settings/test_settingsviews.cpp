/*
 * Drives the settings sheet as a user would, with clicks, keys and the wheel, and checks both what
 * the controls show and what ends up stored. An action goes from a control to the engine and its
 * settings, then to the store, and the controls are refreshed from the engine in return.
 * SheetFixture supplies the engine, the store and the sheets, and counts the requests made by the
 * action check boxes. Changes made directly on the engine cover the other direction, from state to
 * controls. Controls rebuilt by a tab or theme change have to be looked up again after it.
 */
#include "sheetfixture.h"

#include "base/ui/textstyle.h"
#include "script/textcoloring.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/displaysettingsview.h"
#include "settings/ui/settingscontrols.h"
#include "settings/ui/themepickerview.h"
#include "settings/ui/voicesettingsview.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using test::SheetFixture;

// Two different speakers, MARIE with two lines and PAUL with one, which is the least that makes
// the speaker colours appear.
const QString kDialogue = QStringLiteral("MARIE : Bonjour à toi.\nPAUL : Salut Marie.\nMARIE : Très bien merci.");

// Returns the tab's view of type T, whether it is the content widget itself or lies inside it. The
// first case needs its own test because findChild() looks only at descendants. The result is null
// when the current tab holds no such view.
template <class T>
T* in(SettingsView& sheet)
{
    return qobject_cast<T*>(sheet.content()) ? qobject_cast<T*>(sheet.content()) : sheet.content()->findChild<T*>();
}

// Builds the JSON expected in the store: a default configuration with the given changes applied.
// The store holds the whole configuration, so a single edited field still has to be compared with
// all the others.
QJsonObject alignmentWith(std::function<void(AlignmentConfig&)> change)
{
    AlignmentConfig config;
    change(config);
    return config.toJson();
}

TEST(SettingsView, EveryControlWritesItsKeyAndTypeThroughTheEngine)
{
    struct Row {
        // Names the row in failure messages and plays no part in finding the control.
        const char* control;
        SettingsTab tab;
        std::function<void(SettingsView&)> act;
        QString key;
        // Compared with its JSON type. Catch-up speeds are stored as raw numbers and not as
        // segment positions: the fifth segment, read back below as Immediate, stores 0, and the
        // first one stores 2.
        QJsonValue value;
        // No value means that the action must show no toast at all, not that the toast is left
        // unchecked.
        std::optional<QString> toast;
    };
    const auto check = [](SettingsToggle toggle) {
        // The toggle is captured by value, because the returned function runs long after check()
        // has returned. The view is looked up at that moment, on the sheet made for the row.
        return [toggle](SettingsView& s) { in<DisplaySettingsView>(s)->checkBox(toggle)->box()->click(); };
    };
    // Turns an action on the voice view into one on the sheet, so the rows below need not repeat
    // the lookup.
    const auto voice = [](auto get) { return [get](SettingsView& s) { get(in<VoiceSettingsView>(s)); }; };
    // Order matters, since the rows share one engine and their effects add up. The bold tint is
    // ticked before its colour is picked, and the coloured text theme is chosen before its text
    // colour. Picking a colour with an alpha of 100 still stores "#123456", so transparency is
    // dropped.
    const std::vector<Row> rows = {
        {"mots entendus", SettingsTab::Voice,
         [](SettingsView& s) { s.content()->findChild<SettingsCheckBox*>(QStringLiteral("settingsHeardWords"))->box()->click(); },
         "prompter.showHeard", false, QStringLiteral("Mots entendus : masqués")},
        {"plan du texte", SettingsTab::Display, check(SettingsToggle::Minimap), "prompter.showMinimap", false,
         QStringLiteral("Plan du texte masqué")},
        {"gros chrono", SettingsTab::Display, check(SettingsToggle::BigTimer), "prompter.showBigTimer", false,
         QStringLiteral("⏱ Gros chrono masqué")},
        {"vignette", SettingsTab::Display, check(SettingsToggle::CameraVignette), "prompter.showCamera", true,
         QStringLiteral("Vignette affichée")},
        {"couleurs du texte", SettingsTab::Display, check(SettingsToggle::KeepTextColors), "prompter.keepTextColors",
         true, std::nullopt},
        {"couleur d'un intervenant", SettingsTab::Display,
         [](SettingsView& s) { in<DisplaySettingsView>(s)->circles(QStringLiteral("PAUL")).at(3)->click(); },
         "prompter.speakerOwn", QJsonObject{{"paul", "#ffb340"}}, std::nullopt},
        {"couleur par intervenant", SettingsTab::Display, check(SettingsToggle::SpeakerColors),
         "prompter.speakerColors", false, std::nullopt},
        {"ligne de lecture", SettingsTab::Display, check(SettingsToggle::HideCursorLine), "prompter.hideCursorLine",
         true, std::nullopt},
        {"épaisseur du gras", SettingsTab::Display,
         [](SettingsView& s) { in<DisplaySettingsView>(s)->boldSlider()->setValue(3); }, "prompter.boldWeight", 3,
         std::nullopt},
        {"teinter le gras", SettingsTab::Display,
         [](SettingsView& s) { in<DisplaySettingsView>(s)->tintCheckBox()->box()->click(); }, "prompter.boldTint",
         "#ffd84d", std::nullopt},
        {"couleur du gras", SettingsTab::Display,
         [](SettingsView& s) { in<DisplaySettingsView>(s)->tintWell()->pick(QColor(0x12, 0x34, 0x56, 100)); },
         "prompter.boldTint", "#123456", std::nullopt},
        {"tolérance", SettingsTab::Voice, voice([](VoiceSettingsView* v) { v->tolerance()->segment(0)->click(); }),
         "alignmentConfig.v1", alignmentWith([](AlignmentConfig& c) { c.matchTolerance = 0; }), std::nullopt},
        {"fenêtre en avant", SettingsTab::Voice,
         voice([](VoiceSettingsView* v) { v->slider(QStringLiteral("Fenêtre en avant"))->setValue(41); }),
         "alignmentConfig.v1", alignmentWith([](AlignmentConfig& c) {
             // Left over from the tolerance row, which ran just before on the same engine.
             c.matchTolerance = 0;
             c.lookAhead = 41;
         }),
         std::nullopt},
        {"récupération élargie", SettingsTab::Voice,
         voice([](VoiceSettingsView* v) { v->checkBox(QStringLiteral("Récupération élargie"))->box()->click(); }),
         "alignmentConfig.v1", alignmentWith([](AlignmentConfig& c) {
             // The first two changes come from the two rows above. Only the wide search is new
             // here, and losing either of the others would mean that the edit began from an
             // outdated configuration.
             c.matchTolerance = 0;
             c.lookAhead = 41;
             c.wideSearchEnabled = true;
         }),
         std::nullopt},
        {"rattrapage avant", SettingsTab::Voice, voice([](VoiceSettingsView* v) { v->forward()->segment(4)->click(); }),
         "prompter.catchUpForward", 0, std::nullopt},
        {"rattrapage arrière", SettingsTab::Voice,
         voice([](VoiceSettingsView* v) { v->backward()->segment(0)->click(); }), "prompter.catchUpBackward", 2,
         std::nullopt},
        {"texte lu dans le journal", SettingsTab::Voice,
         voice([](VoiceSettingsView* v) { v->shareText()->box()->click(); }), "journal.shareText", false, std::nullopt},
        {"thème texte coloré", SettingsTab::Theme,
         [](SettingsView& s) { in<ThemePickerView>(s)->row(PrompterThemePreset::ColorOnWhite)->click(); },
         "prompter.themePreset", "colorOnWhite", QStringLiteral("Thème : Texte coloré")},
        {"couleur du texte", SettingsTab::Theme,
         [](SettingsView& s) { in<ThemePickerView>(s)->textWell()->pick(QColor(255, 0, 0)); }, "prompter.customText",
         QJsonArray{1.0, 0.0, 0.0}, std::nullopt},
        {"couleur du fond", SettingsTab::Theme,
         [](SettingsView& s) {
             // The background well is offered only by the custom theme, so that row has to be
             // chosen first. The expected toast comes from this choice, as picking a colour shows
             // none.
             in<ThemePickerView>(s)->row(PrompterThemePreset::Custom)->click();
             in<ThemePickerView>(s)->backgroundWell()->pick(QColor(0, 0, 255));
         },
         "prompter.customBackground", QJsonArray{0.0, 0.0, 1.0}, QStringLiteral("Thème : Personnalisé")},
    };

    SheetFixture f;
    f.load(kDialogue);
    // Each row gets a new sheet on the same engine, so its controls must first load what the
    // earlier rows left behind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        auto sheet = f.sheet(row.tab);
        // Clears the toast of the previous row, which would otherwise be taken for the result of
        // this one.
        PrompterEngineTestAccess::setToastMessage(*f.engine, std::nullopt);
        row.act(*sheet);
        QApplication::processEvents();
        const QJsonValue stored = f.stored(row.key);
        // The stored value is wrapped in an object for the message because QJsonDocument holds an
        // object or an array, not a bare value.
        EXPECT_EQ(stored, row.value) << QJsonDocument(QJsonObject{{"v", stored}}).toJson().toStdString();
        EXPECT_EQ(f.engine->toastMessage(), row.toast);
    }
    // Nothing the sheet did is lost: a new engine on the same file reads it all back.
    auto next = f.makeEngine();
    EXPECT_EQ(next->settings().boldTint(), QStringLiteral("#123456"));
    EXPECT_EQ(next->alignmentConfig().lookAhead, 41);
    // Read back from the raw 0 stored by the "rattrapage avant" row, so the number and the speed
    // are checked in both directions.
    EXPECT_EQ(next->settings().catchUpForward(), CatchUpSpeed::Immediate);
    EXPECT_EQ(next->settings().themePreset(), PrompterThemePreset::Custom);
    EXPECT_EQ(next->settings().speakerOwn().value(QStringLiteral("paul")), QStringLiteral("#ffb340"));
}

TEST(SettingsView, ActionCheckBoxesAskOnceAndShowTheEngineNotTheirOwnClick)
{
    // The fixture counts requests in voiceToggles and highlightToggles. As seen below, its voice
    // action really changes the engine while its highlight action does not, which gives one case
    // of each.
    SheetFixture f;
    auto sheet = f.sheet(SettingsTab::Voice);
    auto* voice = sheet->content()->findChild<SettingsCheckBox*>(QStringLiteral("settingsVoice"));
    auto* highlight = sheet->content()->findChild<SettingsCheckBox*>(QStringLiteral("settingsHighlight"));
    voice->box()->click();
    // Exactly one request. If refreshing the box from the engine were taken for another click, the
    // count would be higher.
    EXPECT_EQ(f.voiceToggles, 1);
    EXPECT_TRUE(voice->isChecked());
    // The highlight action here changes nothing: the box stays as the engine is.
    highlight->box()->click();
    EXPECT_EQ(f.highlightToggles, 1);
    // The click ticks the box for a moment, and the view must then set it back from the engine,
    // whose state did not change.
    EXPECT_FALSE(highlight->isChecked());
    // A click on the caption ticks it too.
    QTest::mouseClick(voice->caption(), Qt::LeftButton);
    // The second request turns the voice off again, so the box ends unticked.
    EXPECT_EQ(f.voiceToggles, 2);
    EXPECT_FALSE(voice->isChecked());
    // Changes made elsewhere (the V key, a remote voice mode) show at once.
    PrompterEngineTestAccess::setVoiceOn(*f.engine, true);
    EXPECT_TRUE(voice->isChecked());

    // The P key and the box do the same, and the box follows the key.
    SheetFixture g;
    auto display = g.sheet(SettingsTab::Display);
    SettingsCheckBox* minimap = in<DisplaySettingsView>(*display)->checkBox(SettingsToggle::Minimap);
    g.engine->toggleMinimap();
    // The map is shown by default, so the first toggle hides it. The box must follow without
    // having been clicked.
    EXPECT_FALSE(minimap->isChecked());
    EXPECT_EQ(g.stored(QStringLiteral("prompter.showMinimap")), QJsonValue(false));
    minimap->box()->click();
    EXPECT_TRUE(minimap->isChecked());
    EXPECT_EQ(g.stored(QStringLiteral("prompter.showMinimap")), QJsonValue(true));
    EXPECT_EQ(g.engine->toastMessage(), QStringLiteral("Plan du texte affiché"));
}

TEST(SettingsView, HeaderTabsAndKeys)
{
    SheetFixture f;
    // The last of the five tabs, hence index 4 below and the wrap to the first tab further down.
    auto sheet = f.sheet(SettingsTab::Session);
    EXPECT_EQ(sheet->size(), QSize(500, 560));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->tab(), SettingsTab::Session);
    EXPECT_EQ(sheet->segments()->currentIndex(), 4);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer"));
    // The two flags are tried one at a time and then both off, because either is enough for the
    // longer label and the button has to return to the short one.
    sheet->setSessionPresence(false, true);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer (rester connecté)"));
    sheet->setSessionPresence(true, false);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer (rester connecté)"));
    sheet->setSessionPresence(false, false);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer"));

    // The panels of other parts of the program fill their tab.
    sheet->setPanel(SettingsTab::Session, [](QWidget* parent) {
        auto* panel = new QLabel(QStringLiteral("séance"), parent);
        panel->setObjectName(QStringLiteral("sessionPanel"));
        return panel;
    });
    EXPECT_EQ(sheet->content()->objectName(), QStringLiteral("sessionPanel"));

    // Keyboard focus belongs to the active window, and the key and focus steps below rely on it.
    QApplication::setActiveWindow(sheet.get());
    // Going forward from the last tab wraps to the first.
    QTest::keyClick(sheet.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet->tab(), SettingsTab::Voice);
    // Qt reports Tab with Shift held as Key_Backtab, so the backward shortcut is sent that way. It
    // wraps from the first tab to the last.
    QTest::keyClick(sheet.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet->tab(), SettingsTab::Session);
    // The arrows move along the segments.
    sheet->segments()->segment(4)->setFocus();
    // One step left from index 4 selects index 3, the recording tab.
    QTest::keyClick(sheet->segments()->segment(4), Qt::Key_Left);
    EXPECT_EQ(sheet->tab(), SettingsTab::Recording);

    // Return on a focused button presses it; on a check box, a slider or a
    // segment it changes nothing and the sheet stays open.
    sheet->setTab(SettingsTab::Voice);
    auto* reset = in<VoiceSettingsView>(*sheet)->resetButton();
    // Moves the speed away from its default so that the reset has something to undo. The value
    // returning to Fast shows that Return really pressed the button.
    f.engine->settings().setCatchUpForward(CatchUpSpeed::Gentle);
    reset->setFocus();
    QTest::keyClick(reset, Qt::Key_Return);
    EXPECT_EQ(f.engine->settings().catchUpForward(), CatchUpSpeed::Fast);
    EXPECT_TRUE(sheet->isVisible());
    // Each entry holds a function and not a pointer, because the widget belongs to a tab's content
    // and can only be found once setTab() has shown that tab.
    const std::vector<std::tuple<const char*, SettingsTab, std::function<QWidget*()>>> targets = {
        {"check box", SettingsTab::Voice,
         [&] { return sheet->content()->findChild<SettingsCheckBox*>(QStringLiteral("settingsHeardWords"))->box(); }},
        {"slider", SettingsTab::Display, [&] { return in<DisplaySettingsView>(*sheet)->boldSlider(); }},
        {"segment", SettingsTab::Theme, [&] { return sheet->segments()->segment(2); }},
    };
    for (const auto& [name, tab, find] : targets) {
        sheet->setTab(tab);
        QWidget* target = find();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Focus is set again for each key, so the second key is tested under the same
            // conditions as the first.
            target->setFocus();
            QTest::keyClick(target, key);
            EXPECT_TRUE(sheet->isVisible()) << name;
            EXPECT_EQ(sheet->tab(), tab) << name;
        }
    }
    // The slider was offered both keys and still has its starting value. The next line checks the
    // same for the check box, which would have hidden the heard words.
    EXPECT_EQ(f.engine->settings().boldWeight(), 0);
    EXPECT_TRUE(f.engine->settings().showHeardWords());

    auto again = f.sheet(SettingsTab::Theme);
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
}

TEST(DisplaySettingsView, BoldSectionValueSliderAndTintByBackground)
{
    SheetFixture f;
    auto sheet = f.sheet(SettingsTab::Display);
    auto* display = in<DisplaySettingsView>(*sheet);
    EXPECT_EQ(display->boldValue()->text(), QStringLiteral("gras ordinaire"));
    // isVisibleTo() asks whether the well would show if the view did, so the answer does not
    // depend on the sheet being on screen.
    EXPECT_FALSE(display->tintWell()->isVisibleTo(display));
    display->boldSlider()->setValue(4);
    EXPECT_EQ(f.engine->settings().boldWeight(), 4);
    EXPECT_EQ(display->boldValue()->text(), QStringLiteral("+4"));

    struct Case {
        PrompterThemePreset theme;
        const char* tint;
    };
    for (const Case& c : {Case{PrompterThemePreset::Dark, "#ffd84d"}, Case{PrompterThemePreset::Light, "#9a3d00"}}) {
        // The tint is chosen when the box is ticked and depends on the theme: "#ffd84d" on the
        // dark one and "#9a3d00" on the light one. Each round ends unticked so that the next tick
        // picks a colour afresh.
        f.engine->settings().setThemePreset(c.theme);
        display->tintCheckBox()->box()->click();
        EXPECT_EQ(f.stored(QStringLiteral("prompter.boldTint")), QJsonValue(QString::fromLatin1(c.tint)));
        EXPECT_TRUE(display->tintWell()->isVisibleTo(display));
        EXPECT_EQ(display->tintWell()->color(), QColor(QString::fromLatin1(c.tint)));
        display->tintCheckBox()->box()->click();
        EXPECT_EQ(f.stored(QStringLiteral("prompter.boldTint")), QJsonValue(QString()));
        EXPECT_FALSE(display->tintWell()->isVisibleTo(display));
    }
}

TEST(DisplaySettingsView, SpeakerColoursShowOnlyWithTwoSpeakersAndTrackTheOwnColour)
{
    SheetFixture f;
    f.load(QStringLiteral("MARIE : Bonjour.\nRien d'autre."));
    {
        auto sheet = f.sheet(SettingsTab::Display);
        // The text has one speaker, as "Rien d'autre." has no name before a colon. The section is
        // not built at all, so callers must expect null here.
        EXPECT_EQ(in<DisplaySettingsView>(*sheet)->speakerSection(), nullptr);
    }
    f.load(kDialogue);
    auto sheet = f.sheet(SettingsTab::Display);
    auto* display = in<DisplaySettingsView>(*sheet);
    ASSERT_NE(display->speakerSection(), nullptr);
    const QPalette& palette = display->palette();
    // The "Auto" button has the accent colour while it is in force and the secondary colour once
    // the speaker has an own one.
    EXPECT_EQ(display->autoTint(QStringLiteral("MARIE")), accentColor(palette));
    for (ColorCircle* circle : display->circles(QStringLiteral("MARIE")))
        EXPECT_EQ(circle->outlineWidth(), 0.0);

    // This pointer is used again after the clicks below, so picking a colour or returning to
    // "Auto" must update the circles in place and not rebuild them.
    ColorCircle* chosen = display->circles(QStringLiteral("MARIE"))[1];
    EXPECT_EQ(chosen->colorText(), QStringLiteral("#ffd84d"));
    chosen->click();
    // The name is stored in lower case although the text has it in capitals, so different
    // spellings of the same speaker share one colour.
    EXPECT_EQ(f.stored(QStringLiteral("prompter.speakerOwn")), QJsonValue(QJsonObject{{"marie", "#ffd84d"}}));
    EXPECT_EQ(chosen->outlineWidth(), 2.0);
    EXPECT_EQ(display->autoTint(QStringLiteral("MARIE")), secondaryColor(palette));
    // Giving MARIE a colour must leave PAUL on automatic.
    EXPECT_EQ(display->autoTint(QStringLiteral("PAUL")), accentColor(palette));
    display->autoButton(QStringLiteral("MARIE"))->click();
    // "Auto" removes the speaker's entry, leaving an empty object, instead of storing an automatic
    // colour.
    EXPECT_EQ(f.stored(QStringLiteral("prompter.speakerOwn")), QJsonValue(QJsonObject{}));
    EXPECT_EQ(chosen->outlineWidth(), 0.0);

    // An own colour that no circle offers: no outline, "Auto" secondary.
    f.engine->settings().setSpeakerColor(QStringLiteral("Paul"), QStringLiteral("#010203"));
    for (ColorCircle* circle : display->circles(QStringLiteral("PAUL")))
        EXPECT_EQ(circle->outlineWidth(), 0.0);
    EXPECT_EQ(display->autoTint(QStringLiteral("PAUL")), secondaryColor(palette));

    // A light theme offers the light circles.
    f.engine->settings().setThemePreset(PrompterThemePreset::Light);
    // Lets the change of theme reach the view before the circles are read. They are looked up
    // again because earlier pointers may belong to the dark set.
    QApplication::processEvents();
    EXPECT_EQ(display->circles(QStringLiteral("MARIE"))[0]->colorText(), QStringLiteral("#c62828"));

    // Turning speaker colours off removes the section.
    display->checkBox(SettingsToggle::SpeakerColors)->box()->click();
    // The click comes from inside the view that is about to change, so pending events are handled
    // before the section is expected to be gone.
    QApplication::processEvents();
    EXPECT_EQ(display->speakerSection(), nullptr);
}

TEST(DisplaySettingsView, SpeakerNamesAreShownAsWrittenNeverAsMarkup)
{
    // A name as a peer may send it, which looks like markup.
    SheetFixture f;
    const QString name = QStringLiteral("<b>Jo</b>");
    // Sets the names directly on the engine, so the test does not depend on how a script line is
    // split into speaker and text.
    PrompterEngineTestAccess::setSpeakers(*f.engine, {name, QStringLiteral("Paul")});
    auto sheet = f.sheet(SettingsTab::Display);
    auto* display = in<DisplaySettingsView>(*sheet);
    auto* label = display->speakerSection()->findChild<QLabel*>(QStringLiteral("speakerName"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    // The casts give the label and the circle one common type, which the list in the loop needs.
    for (QWidget* shown : {static_cast<QWidget*>(label), static_cast<QWidget*>(display->circles(name)[0])}) {
        QTextDocument tip;
        tip.setHtml(shown->toolTip());
        // Only the start is compared, since a circle's tip continues with its colour after the
        // name. Rendering the tip as HTML first would swallow the tags if they had not been
        // escaped.
        EXPECT_TRUE(tip.toPlainText().startsWith(name)) << tip.toPlainText().toStdString();
    }
}

TEST(VoiceSettingsView, AdvancedRowsResetAndFoldingAtEachShowing)
{
    SheetFixture f;
    auto sheet = f.sheet(SettingsTab::Voice);
    auto* voice = in<VoiceSettingsView>(*sheet);
    EXPECT_FALSE(voice->advanced()->isOpen());
    voice->advanced()->toggle()->click();
    EXPECT_TRUE(voice->advanced()->isOpen());

    QSlider* ahead = voice->slider(QStringLiteral("Fenêtre en avant"));
    EXPECT_EQ(ahead->value(), 40);
    ahead->setValue(41);
    AlignmentConfig expected;
    expected.lookAhead = 41;
    // The whole configuration is compared, so moving one slider must leave the other fields at
    // their defaults.
    EXPECT_EQ(f.engine->alignmentConfig(), expected);
    // Relies on the order of the labels in the slider's row, where the second one shows the value.
    EXPECT_EQ(ahead->parentWidget()->findChildren<QLabel*>()[1]->text(), QStringLiteral("41 mots"));

    QSlider* coast = voice->slider(QStringLiteral("Avance de secours maximale"));
    coast->setValue(17);
    voice->checkBox(QStringLiteral("Avance de secours"))->box()->click();
    // Turning the advance off hides the slider but must not reset its field: 17 is still there
    // when the row comes back.
    EXPECT_FALSE(coast->isVisibleTo(voice));
    voice->checkBox(QStringLiteral("Avance de secours"))->box()->click();
    EXPECT_TRUE(coast->isVisibleTo(voice));
    EXPECT_EQ(coast->value(), 17);

    // A speed other than the default, set on the engine, gives the reset something to undo outside
    // the alignment configuration.
    f.engine->settings().setCatchUpBackward(CatchUpSpeed::VeryFast);
    voice->shareText()->box()->click();
    voice->resetButton()->click();
    EXPECT_EQ(f.engine->alignmentConfig(), AlignmentConfig::defaults());
    // The defaults are written out in full instead of the key being removed.
    EXPECT_EQ(f.stored(AlignmentConfig::defaultsKey), QJsonValue(AlignmentConfig::defaults().toJson()));
    // Index 2 is "Tolérant", matching the default tolerance of 2.
    EXPECT_EQ(voice->tolerance()->currentIndex(), 2);
    EXPECT_EQ(voice->forward()->segment(voice->forward()->currentIndex())->text(), QStringLiteral("Rapide"));
    EXPECT_EQ(voice->backward()->segment(voice->backward()->currentIndex())->text(), QStringLiteral("Normale"));
    // The reset leaves the journal choice and the folding alone.
    EXPECT_EQ(f.stored(QStringLiteral("journal.shareText")), QJsonValue(false));
    EXPECT_TRUE(voice->advanced()->isOpen());

    // Leaving the tab and coming back shows the advanced part folded again. The view is looked up
    // anew, because the earlier pointer may no longer be the one shown.
    sheet->setTab(SettingsTab::Theme);
    sheet->setTab(SettingsTab::Voice);
    EXPECT_FALSE(in<VoiceSettingsView>(*sheet)->advanced()->isOpen());
}

TEST(SettingsView, TheWheelScrollsThePageAndMovesOnlyAFocusedControl)
{
    SheetFixture f;
    auto sheet = f.sheet(SettingsTab::Voice);
    QApplication::setActiveWindow(sheet.get());
    auto* voice = in<VoiceSettingsView>(*sheet);
    // Unfolding the advanced rows makes the page taller than its area, and the events are handled
    // so that the scroll range is up to date. Without a range the wheel could not move the page,
    // which the fatal check below guards against.
    voice->advanced()->toggle()->click();
    QApplication::processEvents();
    QSlider* slider = voice->slider(QStringLiteral("Retour en arrière étendu"));
    QScrollBar* page = sheet->findChild<QScrollArea*>(QStringLiteral("settingsContent"))->verticalScrollBar();
    ASSERT_GT(page->maximum(), 0);
    const int before = slider->value();
    const QJsonValue stored = f.stored(AlignmentConfig::defaultsKey);
    test::wheelOver(slider);
    EXPECT_EQ(slider->value(), before);
    // The store is checked as well as the slider, since a value changed and then put back would
    // still have been written.
    EXPECT_EQ(f.stored(AlignmentConfig::defaultsKey), stored);
    // Passing the wheel over the slider must not give it the focus either, or the next turn would
    // start to change its value.
    EXPECT_FALSE(slider->hasFocus());
    EXPECT_GT(page->value(), 0);

    const int scrolled = page->value();
    // Focus is given explicitly here, so the wheel now belongs to the slider and the page must
    // stay where it was.
    slider->setFocus(Qt::MouseFocusReason);
    test::wheelOver(slider);
    EXPECT_NE(slider->value(), before);
    EXPECT_EQ(page->value(), scrolled);
}

TEST(ThemePickerView, WellsCheckMarkAndChoosingTheCurrentRowAgain)
{
    SheetFixture f;
    // Hidden from the start, so that the last part of the test can check that choosing a theme
    // brings the display back for a moment through hudPeek.
    f.engine->settings().setHudMode(HudMode::Hidden);
    auto sheet = f.sheet(SettingsTab::Theme);
    auto* picker = in<ThemePickerView>(*sheet);
    struct Case {
        PrompterThemePreset preset;
        bool textWell, backgroundWell;
    };
    for (const Case& c : {Case{PrompterThemePreset::Dark, false, false}, Case{PrompterThemePreset::Light, false, false},
                          Case{PrompterThemePreset::ColorOnWhite, true, false},
                          Case{PrompterThemePreset::Custom, true, true}}) {
        // The well and check mark tests run after each click on the same view, so marks left on an
        // earlier row would be found.
        picker->row(c.preset)->click();
        EXPECT_EQ(picker->textWell()->isVisibleTo(picker), c.textWell);
        EXPECT_EQ(picker->backgroundWell()->isVisibleTo(picker), c.backgroundWell);
        for (const auto& [other, raw] : kThemePresetRawValue.rows())
            EXPECT_EQ(picker->showsCheckMark(other), other == c.preset);
    }
    EXPECT_EQ(picker->textWell()->color(), QColor(0, 255, 255));

    int writes = 0;
    // The comparison adds 1 when the theme key is written and 0 for other keys. The lambda refers
    // to the local counter, so the observer is removed below before that counter goes out of
    // scope.
    const int observer = f.defaults->addObserver([&](const QString& key) { writes += key == "prompter.themePreset"; });
    PrompterEngineTestAccess::setToastMessage(*f.engine, std::nullopt);
    // The clicks above may already have set the toast and the peek. Both are cleared so that what
    // is seen afterwards comes from the next click alone.
    PrompterEngineTestAccess::setHudPeek(*f.engine, false);
    // This row is already selected. Choosing it again must not be skipped as a change to the same
    // value: it still writes once, shows the toast and sets the peek.
    picker->row(PrompterThemePreset::Custom)->click();
    f.defaults->removeObserver(observer);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(f.engine->toastMessage(), QStringLiteral("Thème : Personnalisé"));
    EXPECT_TRUE(f.engine->hudPeek());

    // The L key elsewhere moves the check mark.
    f.engine->cycleTheme();
    // Custom is the last theme in the cycle, so the next one is Dark, and the open view must
    // follow without a click.
    EXPECT_TRUE(picker->showsCheckMark(PrompterThemePreset::Dark));
}

} // namespace
} // namespace lisorel
