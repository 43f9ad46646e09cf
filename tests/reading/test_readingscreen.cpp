/*
 * Runs reading screens directly and checks what they keep in step with the script store, the
 * journal, the toasts and the camera. A test typically adds a script to the store, makes a screen
 * from it, calls appear, changes the engine or performs an action, and closes with disappear,
 * which writes what is still pending. Delays pass when the test advances the fixture's scheduler,
 * so the state before and after a save can be told apart. The store outlives a screen, so its
 * records can be read once the screen has closed.
 */
#include "readingfixture.h"

#include "base/defaults.h"
#include "engine/prompterengine.h"
#include "support/fakecamerapreviewmodel.h"

#include <QJsonArray>

namespace lisorel::test {
namespace {

class ReadingScreenTest : public ReadingFixture {};

TEST_F(ReadingScreenTest, AppearingReadsTheStoredCopyAndTheJournalKeepsTheLastWord)
{
    const ScriptDocument doc = addScript(QStringLiteral("Essai"), QStringLiteral("Un deux trois quatre cinq"));
    // The copy gets the new values and `doc` keeps the old ones. The screen is made from `doc`, so
    // 80 and 48 show that the engine was filled from the store.
    ScriptDocument stored = doc;
    stored.speed = 80;
    stored.fontSize = 48;
    store->saveNow(stored);

    auto screen = makeScreen(doc);
    PrompterEngine& engine = screen->engine();
    screen->appear();
    EXPECT_EQ(engine.speed(), 80);
    EXPECT_EQ(engine.fontSize(), 48);
    EXPECT_EQ(engine.words().size(), 5u);
    EXPECT_EQ(screen->attributedText()->string(), QStringLiteral("Un deux trois quatre cinq"));
    ASSERT_TRUE(services.frames);
    EXPECT_TRUE(engine.holdsDisplayAwake());
    EXPECT_EQ(engine.toastMessage(), QStringLiteral("Espace pour démarrer le défilement"));

    ASSERT_TRUE(engine.journal());
    const QJsonObject meta = engine.journal()->payload()[QStringLiteral("meta")].toObject();
    EXPECT_EQ(meta[QStringLiteral("engine")].toString(), QStringLiteral("apple"));
    EXPECT_EQ(meta[QStringLiteral("words")].toInt(), 5);
    EXPECT_EQ(meta[QStringLiteral("fontSize")].toDouble(), 48);
    EXPECT_EQ(meta[QStringLiteral("speed")].toDouble(), 80);
    EXPECT_EQ(meta[QStringLiteral("colWidth")].toDouble(), 700);
    EXPECT_EQ(meta[QStringLiteral("catchUp")].toArray(), (QJsonArray{8, 4}));
    // QJsonObject returns its keys sorted, so this list must stay in alphabetical order, and a
    // setting added to the config has to be added here too.
    EXPECT_EQ(meta[QStringLiteral("config")].toObject().keys(),
              (QStringList{"coast", "coastWords", "extended", "lookAhead", "lookBehind", "tolerance", "vocabulary",
                           "wide"}));
    EXPECT_EQ(meta[QStringLiteral("scriptHash")].toString(), scriptHash(QStringLiteral("Un deux trois quatre cinq")));
    // The default of true makes a missing entry fail: the journal must say false itself.
    EXPECT_FALSE(meta[QStringLiteral("shared")].toBool(true));
    EXPECT_FALSE(meta[QStringLiteral("os")].toString().isEmpty());
    EXPECT_EQ(engine.journal()->script(), (QStringList{"Un", "deux", "trois", "quatre", "cinq"}));

    // Something worth keeping, then the screen closes.
    engine.log(QStringLiteral("voice"), {1});
    PrompterEngineTestAccess::setMatchedWordIndex(engine, 3);
    screen->disappear();
    EXPECT_FALSE(engine.journal());
    EXPECT_FALSE(engine.holdsDisplayAwake());
    const auto written = closedJournals();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][QStringLiteral("meta")].toObject()[QStringLiteral("lastWord")].toInt(), 3);

    // A second appearance runs every step again; closing without a journal still stops.
    screen->appear();
    ASSERT_TRUE(engine.journal());
    // Taking the journal away leaves disappear with none to close, so the count of closed journals
    // stays at 1, yet the display must still be released.
    engine.setJournal(nullptr);
    screen->disappear();
    EXPECT_FALSE(engine.holdsDisplayAwake());
    EXPECT_EQ(closedJournals().size(), 1u);
}

TEST_F(ReadingScreenTest, WithoutSharingTheTextTheJournalCarriesNoWords)
{
    services.defaults.setValue(QStringLiteral("journal.shareText"), false);
    auto screen = makeScreen(addScript(QStringLiteral("Privé"), QStringLiteral("mots secrets")));
    screen->appear();
    EXPECT_FALSE(screen->engine().journal()->payload().contains(QStringLiteral("script")));
    screen->disappear();
}

TEST_F(ReadingScreenTest, ReadingSettingsGoBackToTheStoredScriptOnceTheChangesPause)
{
    const ScriptDocument doc = addScript(QStringLiteral("Réglages"), QStringLiteral("Du texte à lire"));
    auto screen = makeScreen(doc);
    screen->appear();
    PrompterEngine& engine = screen->engine();
    // Noted before the changes to show that reading settings do not count as an edit of the
    // script: modifiedAt must not move.
    const QDateTime modified = store->script(doc.id)->modifiedAt;

    // A drag of the reading line: many changes, one write of the index.
    for (int i = 1; i <= 10; ++i) {
        // From 0.23 to 0.32 in ten steps, 0.1 s apart. The store's record follows at once, while
        // the index on disk still holds 0.22 when the drag ends and gets 0.32 after the save
        // delay.
        PrompterEngineTestAccess::setCursorRatio(engine, 0.22 + i * 0.01);
        services.scheduler.advance(0.1);
    }
    EXPECT_DOUBLE_EQ(store->script(doc.id)->cursorRatio, 0.32);
    EXPECT_DOUBLE_EQ(indexRecord(doc.id)[QStringLiteral("cursorRatio")].toDouble(), 0.22);
    services.scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_DOUBLE_EQ(indexRecord(doc.id)[QStringLiteral("cursorRatio")].toDouble(), 0.32);
    EXPECT_EQ(store->script(doc.id)->modifiedAt, modified);

    // A change pending when the screen closes is written then.
    PrompterEngineTestAccess::setFontSize(engine, 72);
    PrompterEngineTestAccess::setColWidth(engine, 900);
    PrompterEngineTestAccess::setSpeed(engine, 120);
    // The scheduler is not advanced after these three changes, so finding them in the index shows
    // that closing wrote them.
    screen->disappear();
    const QJsonObject record = indexRecord(doc.id);
    EXPECT_EQ(record[QStringLiteral("fontSize")].toDouble(), 72);
    EXPECT_EQ(record[QStringLiteral("columnWidth")].toDouble(), 900);
    EXPECT_EQ(record[QStringLiteral("speed")].toDouble(), 120);

    // Values equal to the record's write nothing; a script gone from the store is left alone.
    screen->appear();
    const QByteArray before = readFile(store->indexPath());
    PrompterEngineTestAccess::setFontSize(engine, 73);
    // 73 and back to 72 with no time in between: the value ends equal to the stored one, and the
    // file must stay the same byte for byte.
    PrompterEngineTestAccess::setFontSize(engine, 72);
    services.scheduler.advance(1);
    EXPECT_EQ(readFile(store->indexPath()), before);
    store->remove(doc.id);
    // The script is gone but the screen is still open on it: this change of size must not bring
    // the record back.
    PrompterEngineTestAccess::setFontSize(engine, 40);
    services.scheduler.advance(1);
    EXPECT_FALSE(store->script(doc.id));
    screen->disappear();
}

TEST_F(ReadingScreenTest, TheColumnToastSaysTheWidthTheWindowShows)
{
    // The column is the reader's width where the window leaves room for it,
    // else the room right of the side panel (136 points while the plan or the
    // big timer shows).
    struct Row {
        double column;
        double windowWidth;
        bool minimap, bigTimer;
        ReadingAction action;
        std::string toast;
    };
    // A key moves the reader's own width by 100, then the toast shows what fits. At 1096 wide with
    // a panel, 1000 becomes 1100 but the room is 1096 - 136 = 960; narrowing gives 900, which
    // fits. 1600 does not grow further. 300.9 leaves 164.9, shown as 164, and 100 leaves less than
    // nothing, shown as 1.
    const Row rows[] = {
        {1000, 1280, true, true, ReadingAction::WiderColumn, "Colonne : 1100 px"},
        {1000, 1096, true, true, ReadingAction::WiderColumn, "Colonne : 960 px"},
        {1000, 1096, false, true, ReadingAction::WiderColumn, "Colonne : 960 px"},
        {1000, 1096, true, false, ReadingAction::WiderColumn, "Colonne : 960 px"},
        {1000, 1096, false, false, ReadingAction::WiderColumn, "Colonne : 1096 px"},
        {1000, 1096, true, true, ReadingAction::NarrowerColumn, "Colonne : 900 px"},
        {1600, 1920, false, false, ReadingAction::WiderColumn, "Colonne : 1600 px"},
        {400, 500.5, true, true, ReadingAction::NarrowerColumn, "Colonne : 300 px"},
        {400, 300.9, true, true, ReadingAction::NarrowerColumn, "Colonne : 164 px"},
        {400, 100, true, true, ReadingAction::NarrowerColumn, "Colonne : 1 px"},
    };
    // Turns a missing toast into an empty string, so that the comparison fails with a readable
    // message.
    const auto toastText = [](const PrompterEngine& engine) {
        return engine.toastMessage().value_or(QString()).toStdString();
    };
    const ScriptDocument doc = addScript(QStringLiteral("Colonne"), QStringLiteral("Un texte court à lire"));
    for (const Row& row : rows) {
        auto screen = makeScreen(doc);
        PrompterEngine& engine = screen->engine();
        screen->appear();
        PrompterEngineTestAccess::setColWidth(engine, row.column);
        screen->setViewportSize(row.windowWidth, 800);
        engine.settings().setShowMinimap(row.minimap);
        engine.settings().setShowBigTimer(row.bigTimer);
        screen->perform(row.action);
        EXPECT_EQ(toastText(engine), row.toast)
            << row.windowWidth << " wide, plan " << row.minimap << ", big timer " << row.bigTimer;
        screen->disappear();
    }

    // The room follows the panel as it is shown and hidden, and the window's size.
    auto screen = makeScreen(doc);
    PrompterEngine& engine = screen->engine();
    screen->appear();
    PrompterEngineTestAccess::setColWidth(engine, 1500);
    screen->setViewportSize(1200, 800);
    // The width steps from 1500 to 1400, but 1200 - 136 leaves 1064. The step starts from the
    // reader's width and not from the one shown, or the toast would say 964.
    screen->perform(ReadingAction::NarrowerColumn);
    EXPECT_EQ(toastText(engine), "Colonne : 1064 px");
    // The plan and the big timer must both be on here, as in the table's last row, for the two
    // toggles to hide the panel. The column then steps to 1300 and the window limits it to 1200.
    screen->perform(ReadingAction::ToggleMinimap);
    screen->perform(ReadingAction::ToggleBigTimer);
    screen->perform(ReadingAction::NarrowerColumn);
    EXPECT_EQ(toastText(engine), "Colonne : 1200 px");
    screen->perform(ReadingAction::ToggleBigTimer);
    screen->setViewportSize(1000, 800);
    screen->perform(ReadingAction::WiderColumn);
    EXPECT_EQ(toastText(engine), "Colonne : 864 px");
    screen->disappear();
}

TEST_F(ReadingScreenTest, APeersEditReplacesTheTextAndSaysWhere)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("mot%1 ").arg(i);
    const ScriptDocument doc = addScript(QStringLiteral("Partagé"), text.trimmed());
    const ScriptDocument other = addScript(QStringLiteral("Autre"), QStringLiteral("rien"));
    auto screen = makeScreen(doc);
    screen->appear();
    PrompterEngine& engine = screen->engine();
    const auto shown = screen->attributedText();

    // Another script's edit changes nothing.
    store->applyRemoteEdit(other.id, other.title, AttributedText::plain(QStringLiteral("changé")), QStringLiteral("Léa"));
    EXPECT_EQ(screen->attributedText(), shown);

    struct Row {
        QString text;
        QString who;
        QString toast;
    };
    const QString end = text.trimmed();
    // The rows build on one another. The first adds a word after the last one, hence "plus bas";
    // the second puts a word before the first one and carries no name, so the toast says "L'autre"
    // and gives no place.
    const Row rows[] = {
        {end + QStringLiteral(" fin"), QStringLiteral("Léa"), QStringLiteral("✏️ Léa a modifié le texte (plus bas)")},
        {QStringLiteral("début ") + end + QStringLiteral(" fin"), QString(),
         QStringLiteral("✏️ L'autre a modifié le texte")},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(store->applyRemoteEdit(doc.id, doc.title, AttributedText::plain(row.text), row.who));
        EXPECT_EQ(screen->attributedText()->string(), row.text);
        EXPECT_EQ(engine.toastMessage(), row.toast) << row.text.left(20).toStdString();
        EXPECT_EQ(engine.sourceText(), row.text);
    }
    // The changed words are marked when the new text is laid out.
    EXPECT_TRUE(engine.textController().pendingChangeMark());

    // The same words in another form: only the formatting changed.
    AttributedText bold = AttributedText::plain(rows[1].text);
    // Covers the five letters of "début" and leaves the words alone, so the toast must speak of
    // formatting and not of text.
    bold.modifyAttributes(0, 5, [](TextAttributes& a) { a.font = TextFont{QString(), 24, true, false}; });
    ASSERT_TRUE(store->applyRemoteEdit(doc.id, doc.title, bold, QStringLiteral("Léa")));
    EXPECT_EQ(engine.toastMessage(), QStringLiteral("✏️ Léa a changé la mise en forme"));
    screen->disappear();
}

TEST_F(ReadingScreenTest, RWhileTheScreenClosesDuringATakeStartsNoOther)
{
    std::vector<FinishedTake> finished;
    auto screen = makeScreen(addScript(QStringLiteral("Essai"), QStringLiteral("Bonjour à toutes et à tous")));
    QObject::connect(&screen->engine(), &PrompterEngine::takeFinished,
                     [&finished](const FinishedTake& take) { finished.push_back(take); });
    screen->appear();
    auto& camera = static_cast<FakeCameraPreviewModel&>(screen->engine().camera());
    camera.stopFile = folder.file(QStringLiteral("lisorel-take.mov"));
    writeFile(*camera.stopFile, QByteArrayLiteral("movie data"));
    screen->perform(ReadingAction::ToggleRecording);
    services.scheduler.runDue();
    ASSERT_TRUE(camera.isRecording());

    camera.deferAnswers = true; // the camera takes its time to stop
    screen->disappear();
    // The stop asked for by disappear has no answer yet. A second press must neither stop again,
    // so stopCount stays 1, nor queue a new take for when the answer comes.
    screen->perform(ReadingAction::ToggleRecording);
    EXPECT_EQ(camera.stopCount, 1);
    camera.answer();
    services.scheduler.runDue();
    // Saved, the screen still closed: R films nothing nobody sees.
    screen->perform(ReadingAction::ToggleRecording);
    services.scheduler.runDue();
    // One start and no answer left open: neither press after closing began a take.
    EXPECT_EQ(camera.startedQualities.size(), 1u);
    EXPECT_EQ(camera.pendingAnswers(), 0);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(readFile(finished.front().file), QByteArrayLiteral("movie data"));
    QFile::remove(finished.front().file);
}

} // namespace
} // namespace lisorel::test
