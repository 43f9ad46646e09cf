// Pictures of the reading screen on a real display under Xvfb.
#include "readingfixture.h"

#include "reading/ui/promptertextview.h"
#include "reading/ui/readingoverlays.h"
#include "reading/ui/readingscreenview.h"
#include "support/prompterenginetestaccess.h"
#include "support/screens.h"

#include <QTest>

namespace lisorel::test {
namespace {

const char* const kScript =
    "MARIE : Bonjour à toutes et à tous, et bienvenue dans ce nouvel épisode.\n"
    "PAUL : Aujourd'hui, nous allons parler de la lecture à voix haute devant une caméra, "
    "un exercice plus difficile qu'il n'y paraît.\n"
    "MARIE : Le texte monte doucement, et la ligne de lecture reste toujours au même endroit.\n"
    "PAUL : Si tu improvises, le texte t'attend ; quand tu reprends, il te suit.\n"
    "MARIE : Et si tu sautes un passage, il te rattrape après quelques mots.\n"
    "PAUL : Merci de nous avoir suivis, et à bientôt !";

class ReadingScreensTest : public ReadingFixture {};

TEST_F(ReadingScreensTest, ALoadedScriptStandsOnTheReadingLine)
{
    services.defaults.setValue(QStringLiteral("prompter.meSpeaker"), QStringLiteral("paul"));
    const ScriptDocument doc = addScript(QStringLiteral("Épisode 12"), QString::fromUtf8(kScript));
    ReadingScreenView view(makeScreen(doc));
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PrompterEngine& engine = view.screen().engine();
    PrompterEngineTestAccess::setToastMessage(engine, std::nullopt);
    // A few frames lay out the text for the minimap and the times.
    for (double now : {1.0, 1.02, 1.04})
        services.frames->fire(now);

    const QImage start = captureScreen(&view, QStringLiteral("reading-start"));
    // The reading line lies at 22 % of the height, across the screen right of the panel.
    const int lineY = int(800 * 0.22);
    EXPECT_EQ(view.textView()->y(), lineY);
    const QColor line = start.pixelColor(700, lineY);
    const QColor background = start.pixelColor(700, 5);
    EXPECT_GT(line.lightness(), background.lightness() + 40);
    // Text is drawn below the line, in the column.
    int lit = 0;
    for (int y = lineY + 4; y < lineY + 200; ++y)
        for (int x = 300; x < 980; x += 2)
            lit += start.pixelColor(x, y).lightness() > 160;
    EXPECT_GT(lit, 300);

    // Further in, with the heard words and the next own line announced.
    const WordGeometry geometry = engine.geometry();
    PrompterEngineTestAccess::setOffset(engine, geometry.readingOffset(40).value_or(400 + geometry.readingLineDrop()));
    PrompterEngineTestAccess::setVoiceOn(engine, true);
    PrompterEngineTestAccess::setHeardPreview(engine, QStringLiteral("le texte monte doucement et la ligne"));
    PrompterEngineTestAccess::setVoiceStatusText(engine, QStringLiteral("🎙"));
    engine.showToast(QStringLiteral("🎙 Le texte suit ta voix"));
    services.frames->fire(1.06);
    view.toast()->fade().finish();
    const QImage reading = captureScreen(&view, QStringLiteral("reading-voice"));
    EXPECT_NE(reading, start);

    // A narrow window: the toolbar on two rows, light colours, the vignette.
    view.resize(720, 800);
    engine.cycleTheme();
    engine.toggleCameraVignette();
    PrompterEngineTestAccess::setToastMessage(engine, std::nullopt);
    view.toast()->fade().finish();
    const QImage narrow = captureScreen(&view, QStringLiteral("reading-narrow"));
    EXPECT_NE(narrow.pixelColor(360, 5), start.pixelColor(700, 5));
}

} // namespace
} // namespace lisorel::test
