// Pictures of the settings sheet on each of its tabs, on a real display under Xvfb.
#include "sheetfixture.h"
#include "support/screens.h"

#include "settings/ui/voicesettingsview.h"
#include "settings/ui/settingscontrols.h"

#include <gtest/gtest.h>

namespace lisorel {
namespace {

// The parent window is declared before the loop and each sheet inside it, so a sheet is destroyed
// at the end of its turn and two are never open together.
TEST(SheetScreens, EveryTabOfTheSheetIsDrawn)
{
    test::SheetFixture f;
    f.load(QStringLiteral("MARIE : Bonjour à toi.\nPAUL : Salut Marie.\nJEANNE : Et moi ?"));
    f.engine->settings().setSpeakerColor(QStringLiteral("Paul"), QStringLiteral("#ff7fb6"));
    f.engine->settings().setBoldTint(QStringLiteral("#ffd84d"));
    QWidget reading;
    reading.resize(900, 700);
    reading.show();
    for (SettingsTab tab : kSettingsTabs) {
        SettingsView sheet(*f.engine, *f.defaults, f.actions(), tab, &reading);
        // Indexed by the tab's integer value: the order must follow SettingsTab, and a new tab
        // needs its entry here.
        static const char* const names[] = {"voice", "display", "theme", "recording", "session"};
        const QString name = QStringLiteral("settings-") + QLatin1String(names[int(tab)]);
        const QImage image = test::captureScreen(&sheet, name);
        // The picture is measured in device pixels: at a ratio of 2, 1000 × 1120 comes down to 500
        // × 560.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(500, 560));
        EXPECT_TRUE(test::looksDrawn(image)) << name.toStdString();
        if (tab == SettingsTab::Voice) {
            // Opened after the first picture, so this tab gives two: settings-voice and
            // settings-voice-avance.
            sheet.content()->findChild<VoiceSettingsView*>()->advanced()->setOpen(true);
            EXPECT_TRUE(test::looksDrawn(test::captureScreen(&sheet, name + QStringLiteral("-avance"))));
        }
    }
}

} // namespace
} // namespace lisorel
