/*
 * Checks the engine's passing messages and short peeks, along with the show/hide, bar and theme
 * actions that raise them. Time moves when a test calls scheduler.advance, so one check just
 * before a deadline and one on it pin a duration without real waiting. The tests act through
 * engine() and read the outcome from its getters; several also look in defaults to see that an
 * action saved its setting. A peek does nothing while its target is already shown, so the hiding
 * setup has to come first.
 */
#include "enginefixture.h"

namespace lisorel::test {
namespace {

using ToastTest = EngineTest;

// "Un" would end 2.5 s after it appeared, which is 1.5 s after "Deux". Finding "Deux" still there
// at 2.4 s shows that the older pending end did not clear the newer text.
TEST_F(ToastTest, ANewerToastReplacesTheShownOneAndRestartsTheClock)
{
    engine().showToast(QStringLiteral("Un"));
    scheduler.advance(1);
    engine().showToast(QStringLiteral("Deux"));
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Deux"));
    scheduler.advance(2.4);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Deux"));
    scheduler.advance(0.1);
    EXPECT_FALSE(engine().toastMessage());

    // The same message again restarts its clock without a notification.
    engine().showToast(QStringLiteral("Trois"));
    // The spy is made after the first show, so that change is not counted. The first clock would
    // run out at 2.5 s; the repeat at 2 s moves the end to 4.5 s, which is why the text is still
    // there at 4 s.
    QSignalSpy changed(&engine(), &PrompterEngine::toastMessageChanged);
    scheduler.advance(2);
    engine().showToast(QStringLiteral("Trois"));
    EXPECT_EQ(changed.count(), 0);
    scheduler.advance(2);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Trois"));
    scheduler.advance(0.5);
    EXPECT_FALSE(engine().toastMessage());
}

TEST_F(ToastTest, WarningsStayEightSeconds)
{
    struct Case {
        const char* text;
        double seconds;
    };
    // A leading symbol does not make a warning by itself: ⏺ and ⚠︎ open warnings here, while ⇲
    // opens an ordinary message of 2.5 s.
    for (const Case& c : {Case{"⏺ Enregistrement annulé", 8}, Case{"⚠︎ L'enregistrement a échoué", 8},
                          Case{"⇲ Fin du texte", 2.5}, Case{"C'EST IMPOSSIBLE", 8}, Case{"Refusé par Paul", 8},
                          Case{"Pas de connexion au relais", 8}, Case{"Pas de caméra", 8},
                          Case{"En attente de Marie", 8}, Case{"En attente d'Anne", 8}, Case{"Thème : Clair", 2.5}}) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        // The duration doubles as the expected classification: 8 means a warning, 2.5 does not.
        EXPECT_EQ(isWarningToast(text), c.seconds == 8);
        engine().showToast(text);
        // Looks a hundredth of a second before the end and again at the end: 7.99 and 8 for a
        // warning, 2.49 and 2.5 otherwise.
        scheduler.advance(c.seconds - 0.01);
        EXPECT_EQ(engine().toastMessage(), text);
        scheduler.advance(0.01);
        EXPECT_FALSE(engine().toastMessage());
    }
}

TEST_F(ToastTest, ReadingLinePeek)
{
    engine().peekReadingLine();
    EXPECT_FALSE(engine().cursorLinePeek()); // the line is shown: nothing to do

    engine().settings().setHideCursorLine(true);
    engine().peekReadingLine();
    EXPECT_TRUE(engine().cursorLinePeek());
    // A second peek restarts the 3 s: begun at 2 s, it ends at 5 s. The first one's end falls at 3
    // s, inside the 2.9 s step, and must not cut it short.
    scheduler.advance(2);
    engine().peekReadingLine();
    scheduler.advance(2.9);
    EXPECT_TRUE(engine().cursorLinePeek());
    scheduler.advance(0.1);
    EXPECT_FALSE(engine().cursorLinePeek());

    // Hiding the line ends a peek at once; its pending end changes nothing later.
    engine().settings().setHideCursorLine(false);
    // From the shown state the three toggles give hidden, shown, hidden. The peek sits after the
    // first one because it needs a hidden line to have any effect.
    engine().toggleReadingLine();
    engine().peekReadingLine();
    engine().toggleReadingLine();
    engine().toggleReadingLine();
    EXPECT_TRUE(engine().settings().hideCursorLine());
    EXPECT_FALSE(engine().cursorLinePeek());
    EXPECT_EQ(engine().toastMessage(),
              QStringLiteral("Ligne de lecture masquée (G) : elle réapparaît quand tu la déplaces"));
    // The toggle saves as well as sets; the stored value matches the third toggle.
    EXPECT_EQ(defaults.boolean(QStringLiteral("prompter.hideCursorLine")), true);
}

TEST_F(ToastTest, BarPeekAndHover)
{
    engine().peekHud();
    EXPECT_FALSE(engine().hudPeek()); // small bar: nothing to do

    engine().settings().setHudMode(HudMode::Hidden);
    engine().peekHud();
    EXPECT_TRUE(engine().hudPeek());
    // Still within the peek's own time, so the hover holds a bar that is already out.
    scheduler.advance(2);
    engine().setHudHovered(true); // the pointer reaches the bar: it stays
    scheduler.advance(10);
    EXPECT_TRUE(engine().hudPeek());
    engine().setHudHovered(false); // and leaves: 2.5 s more
    scheduler.advance(2.4);
    EXPECT_TRUE(engine().hudPeek());
    scheduler.advance(0.1);
    EXPECT_FALSE(engine().hudPeek());
    // A leave without a matching enter must not start a new 2.5 s peek.
    engine().setHudHovered(false); // false over false does nothing
    EXPECT_FALSE(engine().hudPeek());
}

TEST_F(ToastTest, BarModeCycle)
{
    // Starts from an explicit mode so that the steps do not depend on the default: Big, Small,
    // Hidden, then Big again.
    engine().settings().setHudMode(HudMode::Big);
    engine().cycleHudMode();
    EXPECT_EQ(engine().settings().hudMode(), HudMode::Small);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Barre : petite"));
    engine().cycleHudMode();
    EXPECT_EQ(engine().settings().hudMode(), HudMode::Hidden);
    EXPECT_EQ(engine().toastMessage(),
              QStringLiteral("Barre : cachée — approche la souris du bas, ou H, pour la revoir"));
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.hudMode")), QStringLiteral("hidden"));
    EXPECT_FALSE(engine().hudPeek()); // cycling does not peek

    // The bar is hidden at this point, so the peek takes effect and the next cycle has one to end.
    engine().peekHud();
    engine().cycleHudMode();
    EXPECT_EQ(engine().settings().hudMode(), HudMode::Big);
    EXPECT_FALSE(engine().hudPeek());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Barre : grande"));
    scheduler.advance(3); // the earlier pending end runs without effect
    EXPECT_FALSE(engine().hudPeek());
}

TEST_F(ToastTest, ShowOrHideActions)
{
    // One row per toggle. The value function answers "is it shown?" for every row, so the line row
    // negates its setting, which stores the hiding. The peeks flag tells whether the action also
    // brings a hidden bar out.
    struct Case {
        const char* name;
        std::function<void(PrompterEngine&)> action;
        std::function<bool(const PrompterEngine&)> value;
        const char* key;
        const char* shown;
        const char* hidden;
        bool peeks;
    };
    const std::vector<Case> cases = {
        {"minimap", [](auto& e) { e.toggleMinimap(); }, [](auto& e) { return e.settings().showMinimap(); },
         "prompter.showMinimap", "Plan du texte affiché", "Plan du texte masqué", true},
        {"timer", [](auto& e) { e.toggleBigTimer(); }, [](auto& e) { return e.settings().showBigTimer(); },
         "prompter.showBigTimer", "⏱ Gros chrono affiché", "⏱ Gros chrono masqué", true},
        {"camera", [](auto& e) { e.toggleCameraVignette(); }, [](auto& e) { return e.settings().showCamera(); },
         "prompter.showCamera", "Vignette affichée", "Vignette masquée", true},
        {"heard", [](auto& e) { e.toggleHeardWords(); }, [](auto& e) { return e.settings().showHeardWords(); },
         "prompter.showHeard", "Mots entendus : affichés", "Mots entendus : masqués", false},
        {"line", [](auto& e) { e.toggleReadingLine(); }, [](auto& e) { return !e.settings().hideCursorLine(); },
         "prompter.hideCursorLine", "Ligne de lecture affichée (G)",
         "Ligne de lecture masquée (G) : elle réapparaît quand tu la déplaces", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new engine, so no toast or peek from the row before can satisfy the
        // checks. The bar must then be hidden, or the peek would have nothing to do.
        m_engine.reset();
        engine().settings().setHudMode(HudMode::Hidden);
        // Read rather than assumed, so a row works whether its item starts shown or hidden.
        const bool before = c.value(engine());
        int writes = 0;
        const int observer = defaults.addObserver([&](const QString& key) { writes += key == c.key; });
        c.action(engine());
        EXPECT_EQ(c.value(engine()), !before);
        EXPECT_EQ(engine().toastMessage(), QString::fromUtf8(before ? c.hidden : c.shown));
        EXPECT_EQ(engine().hudPeek(), c.peeks);
        // The value() call throws when the key was never written, so a missing save fails the test
        // too.
        const bool stored = defaults.boolean(QString::fromLatin1(c.key)).value();
        // Comparing with a std::string compares the text, not the pointers. For the line row,
        // shown before means true is stored after the toggle; negated, that gives false, the same
        // as !before.
        EXPECT_EQ(c.name == std::string("line") ? !stored : stored, !before);
        c.action(engine());
        EXPECT_EQ(c.value(engine()), before);
        EXPECT_EQ(engine().toastMessage(), QString::fromUtf8(before ? c.shown : c.hidden));
        // Two actions must write at least twice; a setting written more than once per action is
        // accepted.
        EXPECT_GE(writes, 2);
        // The observer refers to writes and c, which end with this pass, so it has to go before
        // they do.
        defaults.removeObserver(observer);
    }
}

TEST_F(ToastTest, ThemeCycle)
{
    // A theme change peeks the bar, which can be seen only while the bar is hidden.
    engine().settings().setHudMode(HudMode::Hidden);
    engine().cycleTheme();
    EXPECT_EQ(engine().settings().themePreset(), PrompterThemePreset::Light);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Thème : Clair"));
    EXPECT_TRUE(engine().hudPeek());
    // Custom is set directly; cycling on from it leads to Dark.
    engine().settings().setThemePreset(PrompterThemePreset::Custom);
    engine().cycleTheme();
    EXPECT_EQ(engine().settings().themePreset(), PrompterThemePreset::Dark);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Thème : Sombre"));
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.themePreset")), QStringLiteral("dark"));
}

TEST_F(ToastTest, WorkItemsDieWithTheEngine)
{
    engine().showToast(QStringLiteral("Bonjour"));
    engine().settings().setHudMode(HudMode::Hidden);
    engine().peekHud();
    // Both the toast and the peek have left an end waiting in the scheduler, which outlives the
    // engine. Destroying the engine must cancel them.
    m_engine.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // Passes both deadlines: a leftover item would now run against a destroyed engine.
    scheduler.advance(10);
}

} // namespace
} // namespace lisorel::test
