/*
 * Runs whole takes through the engine, from the key press to the saved movie, with a fake camera
 * and scripted dialogs. Work moves when a test moves it: scheduler.runDue runs queued steps,
 * scheduler.advance lets time pass, and camera().answer releases the replies held back while
 * deferAnswers is set. Finished takes are collected in finishedTakes, or in orphanTakes when their
 * engine is already gone. Tests that need a new engine reset m_engine and call SetUp again. The
 * later tests cover a shared recording, where a preparation and a countdown precede the start and
 * the leader's stop can come during either.
 */
#include "enginefixture.h"

#include "engine/savedestination.h"
#include "engine/takenaming.h"
#include "support/scriptedsavedialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace lisorel::test {
namespace {

const QString kWarning = QStringLiteral("⚠︎ ");

// A script of 100 lines of 5 words, a fake camera, scripted save dialogs and
// a movie file where the camera leaves its takes.
class TakeTest : public EngineTest {
protected:
    // Tests also call this by hand after m_engine.reset(), to wire a new engine to the same
    // vectors. It does not clear those vectors, so tests with several cases do that themselves.
    // The dialogs are handed over before the engine is first used here.
    void SetUp() override
    {
        saveDialogs = dialogs;
        loadHundredLines(QStringLiteral("Mon discours"));
        engine().setTakeParticipants({QStringLiteral("Zoé"), {QStringLiteral("Léo")}, std::nullopt});
        QObject::connect(&engine(), &PrompterEngine::recordingChanged, [this](bool on) { changes.push_back(on); });
        QObject::connect(&engine(), &PrompterEngine::takeFinished,
                         [this](const FinishedTake& take) { finishedTakes.push_back(take); });
        camera().stopFile = movie;
        camera().now = clock.now();
    }
    // The cast is unchecked and relies on the engine having been given the fake camera. The camera
    // belongs to the current engine, so the reference must be fetched again after a reset.
    FakeCameraPreviewModel& camera() { return static_cast<FakeCameraPreviewModel&>(engine().camera()); }
    // R, and the camera's start.
    void startTake()
    {
        // The file stands for what the camera films and has to exist by the time the take is
        // stopped. toggleRecording only queues the start; runDue carries it out. With deferAnswers
        // set the camera's reply would still be outstanding afterwards.
        writeFile(movie, QByteArrayLiteral("movie data"));
        engine().toggleRecording();
        scheduler.runDue();
    }
    QStringList toasts() const { return m_toasts; }
    void watchToasts()
    {
        // Each call adds a connection, so a test that watches in a loop must disconnect after each
        // pass or it would collect the same toast twice. A cleared message is skipped.
        QObject::connect(&engine(), &PrompterEngine::toastMessageChanged, [this] {
            if (m_engine->toastMessage())
                m_toasts.push_back(*m_engine->toastMessage());
        });
    }

    std::shared_ptr<ScriptedSaveDialogs> dialogs = std::make_shared<ScriptedSaveDialogs>();
    // Where the scripted paths point. It is not moviesFolder(), where movies go when nobody is
    // asked.
    TempFolder movies;
    QString movie = folder.file(QStringLiteral("lisorel-take.mov"));
    std::vector<bool> changes;
    // The takes the engines made here said they finished.
    std::vector<FinishedTake> finishedTakes;
    QStringList m_toasts;
};

TEST_F(TakeTest, ATakeFromStartToSavedMovie)
{
    engine().settings().setRecordingQuality(RecordingQuality::High);
    // The clock is moved by hand, so the date of the take can later be compared with this value
    // exactly.
    const QDateTime start = clock.now();
    engine().toggleRecording();
    EXPECT_TRUE(engine().recordingPending());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Enregistrement : démarrage…"));
    writeFile(movie, QByteArrayLiteral("movie data"));
    scheduler.runDue();
    EXPECT_FALSE(engine().recordingPending());
    EXPECT_EQ(camera().startedQualities, std::vector<RecordingQuality>{RecordingQuality::High});
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("● Enregistrement 1920×1080 — R pour arrêter"));
    EXPECT_EQ(engine().pendingTake(),
              (PendingTake{QStringLiteral("Mon discours"), QStringLiteral("Zoé"), 1, start, {QStringLiteral("Léo")}}));
    // The start has counted take 1, so a look-up that counts nothing already gives 2, before the
    // movie is saved.
    EXPECT_EQ(nextTakeNumber(QStringLiteral("Mon discours"), start, false, defaults), 2);

    // The reader moves one word every half second: at most one pair a second.
    for (int i = 1; i <= 8; ++i) {
        // Time moves before the word does, so the sample at 1.0 s still sees word 1, set at 0.5 s.
        // The one at 2.0 s sees word 3, set at 1.5 s, and so on up to word 7 at 4.0 s.
        scheduler.advance(0.5);
        PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(i));
    }
    // Too short for another sample, but it counts for the duration: 8 × 0.5 + 0.05 = 4.05 s.
    scheduler.advance(0.05);
    const ReadingTrack expectedTrack{{0.0, 0}, {1.0, 1}, {2.0, 3}, {3.0, 5}, {4.0, 7}};
    EXPECT_EQ(engine().recordingTrack(), expectedTrack);

    const QString chosen = movies.file(QStringLiteral("Mon discours — prise 1.mov"));
    dialogs->paths = {chosen};
    engine().toggleRecording();
    EXPECT_TRUE(engine().recordingStopping());
    // The end of recording is announced as soon as the stop is asked for, before any file has been
    // saved.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(dialogs->panels.empty()); // the panel waits for the next turn of the queue
    scheduler.runDue();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    // The panel gets the full name with date and person, while the toast below shows the shorter
    // name that was chosen.
    EXPECT_EQ(dialogs->panels[0].first,
              recordingBaseName(QStringLiteral("Mon discours"), QStringLiteral("Zoé"), start, 1) + QStringLiteral(".mov"));
    EXPECT_FALSE(engine().recordingStopping());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("✓ Enregistré : Mon discours — prise 1.mov"));
    EXPECT_FALSE(engine().pendingTake());

    ASSERT_EQ(finishedTakes.size(), 1u);
    const FinishedTake& take = finishedTakes.front();
    EXPECT_FALSE(take.id.isNull());
    EXPECT_EQ(take.title, QStringLiteral("Mon discours"));
    EXPECT_EQ(take.person, QStringLiteral("Zoé"));
    EXPECT_EQ(take.take, 1);
    EXPECT_EQ(take.date, start);
    EXPECT_DOUBLE_EQ(take.duration, 4.05);
    EXPECT_EQ(take.file, chosen);
    // "movie data" is ten bytes long.
    EXPECT_EQ(take.bytes, 10);
    EXPECT_EQ(take.others, QStringList{QStringLiteral("Léo")});
    EXPECT_EQ(take.temoinURL, std::nullopt);
    EXPECT_EQ(take.text, engine().sourceText());
    EXPECT_EQ(take.track, expectedTrack);
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_EQ(readFile(chosen), QByteArrayLiteral("movie data"));

    // The track stopped with the take.
    scheduler.advance(3);
    // Three more seconds would have added samples if the sampling had gone on after the stop.
    EXPECT_EQ(engine().recordingTrack(), expectedTrack);
}

TEST_F(TakeTest, StartsThatFailOrRepeat)
{
    watchToasts();
    // R twice quickly: one start.
    engine().toggleRecording();
    // This second press comes before the queue has run, while the start is pending. It must
    // neither start the camera again nor stop the take.
    engine().toggleRecording();
    scheduler.runDue();
    EXPECT_EQ(camera().startedQualities.size(), 1u);
    engine().stopEngine();
    scheduler.runDue();

    // A start that fails counts no take: the next one gets the same number.
    camera().startError = QStringLiteral("Aucune caméra détectée");
    engine().toggleRecording();
    scheduler.runDue();
    EXPECT_EQ(engine().toastMessage(), kWarning + QStringLiteral("Aucune caméra détectée"));
    EXPECT_FALSE(engine().recordingPending());
    EXPECT_FALSE(camera().isRecording());
    // A failed start must give back its use of the camera, or the camera would stay on with nobody
    // filming.
    EXPECT_EQ(camera().users(), 0);
    camera().startError.reset();
    startTake();
    // The first start took number 1 and the failed one took none, so this take is number 2.
    EXPECT_EQ(engine().pendingTake()->take, 2);
}

TEST_F(TakeTest, EndsWithoutAMovie)
{
    // The camera returns no movie: the take stays pending for the next one.
    startTake();
    camera().stopFile.reset();
    engine().toggleRecording();
    scheduler.runDue();
    EXPECT_EQ(engine().toastMessage(), kWarning + QStringLiteral("L'enregistrement a échoué"));
    // The panel is not opened without a file, and the pending take is not thrown away.
    EXPECT_TRUE(engine().pendingTake());
    EXPECT_FALSE(engine().recordingStopping());
    EXPECT_TRUE(dialogs->panels.empty());

    // Abandoned in the dialogue: the movie goes, nothing is published.
    camera().stopFile = movie;
    startTake();
    // Only the answer to the abandon question is queued, no path: the panel has to end without a
    // name for the take to get this far.
    dialogs->abandonAnswers = {SaveDialogs::AbandonAnswer::Abandon};
    engine().toggleRecording();
    scheduler.runDue();
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Enregistrement abandonné"));
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_TRUE(finishedTakes.empty());
}

TEST_F(TakeTest, AMovieThatEndsByItselfEndsTheTakeAndTellsWhy)
{
    const QString lost = QStringLiteral("La caméra s'est arrêtée pendant la prise");
    struct Case {
        const char* what;
        bool kept; // the camera gives a movie that plays
        QString toast;
    };
    for (const Case& c :
         {Case{"what was filmed plays", true, kWarning + lost + QStringLiteral(" — la prise est gardée jusque-là")},
          Case{"nothing that plays", false, kWarning + lost + QStringLiteral(" — la prise n'a pas pu être gardée")}}) {
        SCOPED_TRACE(c.what);
        // Both cases run on the same engine, so what the first one left in the vectors must go
        // before the second is checked.
        m_toasts.clear();
        changes.clear();
        dialogs->panels.clear();
        watchToasts();
        startTake();
        ASSERT_TRUE(camera().isRecording());
        if (c.kept)
            camera().stopFile = movie;
        else
            camera().stopFile.reset();
        dialogs->paths = {movies.file(QStringLiteral("prise.mov"))};
        // The counter runs on across the cases, so the check compares the difference and not the
        // total.
        const int stops = camera().stopCount;
        // Sent as the camera would send it when filming breaks off. The engine answers with a stop
        // of its own, which is how it gets the part already filmed, if there is one.
        emit camera().recordingEndedEarly(lost);
        scheduler.runDue();
        // No R needed: the take is over and the screen no longer says it films.
        EXPECT_EQ(camera().stopCount, stops + 1);
        EXPECT_FALSE(camera().isRecording());
        EXPECT_EQ(changes, (std::vector<bool>{true, false}));
        EXPECT_TRUE(toasts().contains(c.toast)) << qPrintable(toasts().join(QLatin1Char('\n')));
        // The panel opens only when there is a movie to save; with nothing that plays, the toast
        // is all the user gets.
        EXPECT_EQ(dialogs->panels.size(), c.kept ? 1u : 0u);
        EXPECT_FALSE(engine().recordingStopping());
        // Null for receiver and slot removes every connection made to this signal. Without it the
        // next watchToasts would record each message twice.
        QObject::disconnect(&engine(), &PrompterEngine::toastMessageChanged, nullptr, nullptr);
    }
}

TEST_F(TakeTest, WithoutAPendingTakeTheMovieIsTakeOneOfNow)
{
    // Starting the camera directly bypasses the engine, so no pending take exists. At the stop the
    // engine has to fill in the details itself: number 1, the loaded title, the current time and
    // no other participants.
    camera().startRecording(RecordingQuality::Maximum, nullptr);
    writeFile(movie, QByteArrayLiteral("x"));
    scheduler.advance(30);
    dialogs->paths = {movies.file(QStringLiteral("a.mov"))};
    engine().toggleRecording();
    scheduler.runDue();
    ASSERT_EQ(finishedTakes.size(), 1u);
    EXPECT_EQ(finishedTakes.front().take, 1);
    EXPECT_EQ(finishedTakes.front().title, QStringLiteral("Mon discours"));
    // The date is that of the stop, 30 s after the camera started, because no start time had been
    // noted.
    EXPECT_EQ(finishedTakes.front().date, clock.now());
    EXPECT_EQ(finishedTakes.front().others, QStringList{});
    EXPECT_DOUBLE_EQ(finishedTakes.front().duration, 30);
    EXPECT_EQ(dialogs->panels[0].first,
              recordingBaseName(QStringLiteral("Mon discours"), QStringLiteral("Zoé"), clock.now(), 1) + QStringLiteral(".mov"));
}

TEST_F(TakeTest, AStillTextGivesOnePair)
{
    PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(42));
    startTake();
    scheduler.advance(30);
    // Thirty seconds pass, yet the track holds one pair: a sample that finds the same word as the
    // last one is not added.
    EXPECT_EQ(engine().recordingTrack(), (ReadingTrack{{0.0, 42}}));
}

TEST_F(TakeTest, ASecondStopWhileStoppingDoesNothing)
{
    struct Case {
        const char* what;
        std::function<void(PrompterEngine&)> first, second;
    };
    const auto r = [](PrompterEngine& e) { e.toggleRecording(); };
    // Esc takes two calls in this order: leave the shared session, then stop the engine.
    const auto escape = [](PrompterEngine& e) {
        e.teardownSync();
        e.stopEngine();
    };
    const auto leader = [](PrompterEngine& e) { e.stopSharedRecording(); };
    for (const Case& c : {Case{"R twice", r, r}, Case{"R then Esc", r, escape}, Case{"the leader's stop then R", leader, r}}) {
        SCOPED_TRACE(c.what);
        m_toasts.clear();
        watchToasts();
        // The start must be answered at once so that filming is under way. Replies are held back
        // only afterwards, which opens the gap between asking for the stop and getting the movie.
        camera().deferAnswers = false;
        startTake();
        // A path of its own for each case, so that no case saves over the movie of the one before.
        dialogs->paths = {movies.file(QStringLiteral("%1.mov").arg(QString::fromUtf8(c.what)))};
        dialogs->panels.clear();
        finishedTakes.clear();
        camera().deferAnswers = true; // the camera takes its time to stop
        const int stops = camera().stopCount;
        c.first(engine());
        c.second(engine());
        // Two stops were asked for, but the camera may hear of one. A second request would have no
        // movie to give and could end in the failure toast excluded below.
        EXPECT_EQ(camera().stopCount, stops + 1);
        // Releases the stop: the take moves from waiting for the camera to waiting for the panel,
        // which is still in the queue.
        camera().answer();
        c.second(engine()); // stopped, still saving: nothing either
        scheduler.runDue();
        EXPECT_EQ(dialogs->panels.size(), 1u);
        EXPECT_FALSE(toasts().contains(kWarning + QStringLiteral("L'enregistrement a échoué")));
        EXPECT_EQ(finishedTakes.size(), 1u);
        EXPECT_FALSE(camera().isRecording());
        // Each use of the camera has been given back, however many stops were asked for.
        EXPECT_EQ(camera().users(), 0);
        QObject::disconnect(&engine(), &PrompterEngine::toastMessageChanged, nullptr, nullptr);
    }
}

TEST_F(TakeTest, AStartStillPendingWhenTheEngineStopsStopsTheCamera)
{
    struct Case {
        const char* what;
        std::function<void()> callOff;
    };
    for (const Case& c : {Case{"the engine stops", [this] { engine().stopEngine(); }},
                          Case{"the take is kept", [this] { openTakes.keepAll(); }}}) {
        SCOPED_TRACE(c.what);
        // A new engine brings a new fake camera, so its counters start from zero and can be
        // compared with fixed numbers.
        m_engine.reset();
        SetUp();
        camera().deferAnswers = true;
        engine().toggleRecording();
        scheduler.runDue();
        ASSERT_EQ(camera().startedQualities.size(), 1u);
        // Written after the start was asked for, as a camera would that begins filming before its
        // reply arrives. The file has to be gone at the end.
        writeFile(movie, QByteArrayLiteral("a second of nothing"));
        c.callOff();
        // The screen stops waiting at once, although the camera still owes its reply; openTakes
        // keeps track of that part.
        EXPECT_FALSE(engine().recordingPending());
        // The take is open until the camera has answered and stopped.
        EXPECT_FALSE(openTakes.isEmpty());

        camera().answer(); // the camera has started: it is stopped at once
        EXPECT_EQ(camera().stopCount, 1);
        // The second reply belongs to the stop that the first one set off. With it the movie is
        // deleted and the take closes.
        camera().answer();
        EXPECT_TRUE(openTakes.isEmpty());
        EXPECT_FALSE(camera().isRecording());
        EXPECT_EQ(camera().users(), 0);
        // The take never counted as recording, so neither its beginning nor its end is announced.
        EXPECT_TRUE(changes.empty());
        EXPECT_FALSE(engine().pendingTake());
        EXPECT_FALSE(QFile::exists(movie));
        // A start that was called off uses up no number.
        EXPECT_EQ(nextTakeNumber(QStringLiteral("Mon discours"), clock.now(), false, defaults), 1);
    }

    // While every take is kept (a quit), a new one does not start.
    camera().deferAnswers = false;
    engine().toggleRecording();
    scheduler.runDue();
    // The one start is that of the last case, whose keepAll is still in force; the new request has
    // added none.
    EXPECT_EQ(camera().startedQualities.size(), 1u);
    EXPECT_TRUE(openTakes.isEmpty());
    openTakes.endKeepingAll();

    // A start not yet asked of the camera is simply dropped.
    engine().toggleRecording();
    engine().stopEngine();
    scheduler.runDue();
    // The stop came before runDue, so the queued start never reached the camera and the count is
    // still 1.
    EXPECT_EQ(camera().startedQualities.size(), 1u);
}

TEST_F(TakeTest, AStartPendingWhenTheEngineGoesStopsTheCameraToo)
{
    camera().deferAnswers = true;
    engine().toggleRecording();
    scheduler.runDue();
    // A QPointer turns null when its object is destroyed. It shows whether something still owns
    // the camera after the engine has gone.
    QPointer<FakeCameraPreviewModel> fake = &camera();
    m_engine.reset();
    ASSERT_TRUE(fake); // the pending start holds it
    // The first reply says that the camera has started. Since nobody wants the take any more, a
    // stop follows at once and the second reply releases the camera.
    fake->answer();
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->stopCount, 1);
    fake->answer();
    EXPECT_FALSE(fake); // stopped, released and gone
}

TEST_F(TakeTest, ClosingTheScreenDuringATakeKeepsTheMovie)
{
    struct Case {
        const char* what;
        bool deferredStop;
        bool stopFirst;
    };
    for (const Case& c : {Case{"stopped, then closed", false, true}, Case{"closed while the camera stops", true, true},
                          Case{"closed without a stop", false, false}}) {
        SCOPED_TRACE(c.what);
        m_engine.reset();
        SetUp();
        startTake();
        const QString chosen = movies.file(QString::fromUtf8(c.what) + QStringLiteral(".mov"));
        dialogs->paths = {chosen};
        dialogs->panels.clear();
        // Set after the take has started, so that it holds back the stop alone. In the case closed
        // without a stop, destroying the engine must itself stop the take.
        camera().deferAnswers = c.deferredStop;
        // Fetched before the reset, as camera() goes through the engine and cannot be called once
        // that is gone.
        QPointer<FakeCameraPreviewModel> fake = &camera();
        if (c.stopFirst) {
            engine().teardownSync();
            engine().stopEngine();
        }
        m_engine.reset();
        if (c.deferredStop) {
            ASSERT_TRUE(fake);
            fake->answer();
        }
        scheduler.runDue();
        // The panel still opens without an engine: the finish holds what it needs and is run by
        // the scheduler.
        EXPECT_EQ(dialogs->panels.size(), 1u);
        EXPECT_EQ(readFile(chosen), QByteArrayLiteral("movie data"));
        EXPECT_FALSE(QFile::exists(movie));
        EXPECT_FALSE(fake); // the finish let the camera go
        // No screen is left to show its card: the take is kept all the same.
        ASSERT_EQ(orphanTakes.size(), 1u);
        EXPECT_EQ(orphanTakes.back().file, chosen);
        EXPECT_EQ(orphanTakes.back().title, QStringLiteral("Mon discours"));
        EXPECT_EQ(orphanTakes.back().bytes, 10);
        // orphanTakes outlives the engines, so the next case would otherwise find two takes in it.
        orphanTakes.clear();
    }
}

TEST_F(TakeTest, WithoutDialogsTheMovieIsKeptInTheMoviesFolder)
{
    // The engine is rebuilt so that it starts out with no dialogs at all, which SetUp passes on
    // from the emptied pointer.
    m_engine.reset();
    dialogs.reset();
    SetUp();
    // A file of the suggested name is there already: it is not replaced.
    const QString suggested = QDir(moviesFolder()).filePath(
        recordingBaseName(QStringLiteral("Mon discours"), QStringLiteral("Zoé"), clock.now(), 1) + QStringLiteral(".mov"));
    QDir().mkpath(moviesFolder());
    writeFile(suggested, QByteArrayLiteral("older"));
    startTake();
    engine().toggleRecording();
    scheduler.runDue();
    ASSERT_EQ(finishedTakes.size(), 1u);
    const QString kept = finishedTakes.front().file;
    // chopped(4) takes off ".mov", and the counter goes before the extension: "name.mov" is taken,
    // so the movie becomes "name (2).mov".
    EXPECT_EQ(kept, suggested.chopped(4) + QStringLiteral(" (2).mov"));
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    EXPECT_EQ(readFile(suggested), QByteArrayLiteral("older"));
    // Both files lie in the shared movies folder, where they would change the free names other
    // tests expect.
    QFile::remove(suggested);
    QFile::remove(kept);
}

TEST_F(TakeTest, AKeptTakeEndsAtOnceInTheMoviesFolderWithoutQuestions)
{
    struct Case {
        const char* what;
        // Brings the take to its stage and keeps every open take there.
        std::function<void()> keepWhile;
        // How many save panels the stage may open. It is 1 only when keepAll arrives with the
        // panel already up.
        std::size_t panels;
        bool orphan;
    };
    const auto keep = [this] { openTakes.keepAll(); };
    const Case cases[] = {
        {"filming", keep, 0, false},
        {"stopping", [&] {
             // The stop has been asked for but not answered when keepAll comes. The reply then
             // brings the movie, which must go straight to the folder without a panel.
             camera().deferAnswers = true;
             engine().toggleRecording();
             keep();
             camera().answer();
         }, 0, false},
        {"the save panel is open", [&] {
             // whilePanelShown runs from inside the open panel, so the keeping cuts in on a
             // question that is already being asked.
             dialogs->whilePanelShown = keep;
             engine().toggleRecording();
             scheduler.runDue();
         }, 1, false},
        {"its screen has gone", [&] {
             // The engine is destroyed during the take and its stop is held back. The fake has to
             // be answered through the QPointer, and the finished take arrives in orphanTakes.
             camera().deferAnswers = true;
             QPointer<FakeCameraPreviewModel> fake = &camera();
             m_engine.reset();
             keep();
             fake->answer();
         }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.reset();
        dialogs = std::make_shared<ScriptedSaveDialogs>();
        // A path that must not be used. The checks below look for the movie in the movies folder
        // under its suggested name, even when the panel was open.
        dialogs->paths = {movies.file(QStringLiteral("jamais.mov"))};
        SetUp();
        startTake();
        ASSERT_FALSE(openTakes.isEmpty());
        // Title and day are the same for all cases and the counters outlive the engine, so the
        // number differs from case to case and is read from the take.
        const int number = engine().pendingTake()->take;
        const QString kept = QDir(moviesFolder()).filePath(
            recordingBaseName(QStringLiteral("Mon discours"), QStringLiteral("Zoé"), clock.now(), number)
            + QStringLiteral(".mov"));
        // Created before keepWhile, because the last take may close within that call and the
        // signal would otherwise be missed. It must come exactly once.
        QSignalSpy closed(&openTakes, &OpenTakes::allClosed);
        c.keepWhile();
        scheduler.runDue();
        EXPECT_EQ(dialogs->panels.size(), c.panels);
        EXPECT_EQ(dialogs->abandonQuestions, 0);
        EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
        EXPECT_FALSE(QFile::exists(movie));
        const std::vector<FinishedTake>& finished = c.orphan ? orphanTakes : finishedTakes;
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished.front().file, kept);
        EXPECT_TRUE(openTakes.isEmpty());
        EXPECT_EQ(closed.size(), 1);
        // Without this the next case could not start its take, since no take starts while all are
        // being kept.
        openTakes.endKeepingAll();
        orphanTakes.clear();
        finishedTakes.clear();
        QFile::remove(kept);
    }
}

TEST_F(TakeTest, AKeptTakeTheMoviesFolderCannotTakeSaysWhereItIsAndThatItWillMove)
{
    // A file where the movies folder should be.
    QDir(moviesFolder()).removeRecursively();
    // With a plain file at that path, the folder can be neither used nor created.
    writeFile(moviesFolder(), QByteArrayLiteral("in the way"));
    startTake();
    openTakes.keepAll();
    scheduler.runDue();
    // The obstacle goes before the checks, so that a failed one does not leave it to the tests
    // that follow.
    QFile::remove(moviesFolder());
    openTakes.endKeepingAll();

    ASSERT_EQ(finishedTakes.size(), 1u);
    // The movie stays where the camera left it, and the take is still reported as finished, with
    // that path.
    EXPECT_EQ(finishedTakes.front().file, movie);
    EXPECT_EQ(readFile(movie), QByteArrayLiteral("movie data"));
    const QString told = engine().toastMessage().value_or(QString());
    EXPECT_EQ(told, movieLeftInTakesFolderText(movie));
    EXPECT_TRUE(told.contains(movie)) << told.toStdString();
    // The text must also say that the move will be made at the next start, or the user would take
    // this place for the final one.
    EXPECT_TRUE(told.contains(QStringLiteral("au prochain démarrage"))) << told.toStdString();
}

using SharedTakeTest = TakeTest;

TEST_F(SharedTakeTest, TheCountdownShowsEachSecondThenStartsTheTake)
{
    // Pairs of the seconds asked for and the seconds counted: values below 1 become 1 and values
    // above 10 become 10, so 30 counts from 10.
    for (const auto& [asked, from] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{30, 10}, std::pair{3, 3}}) {
        SCOPED_TRACE(asked);
        engine().startCountdown(asked);
        // The first number is shown at once, so a countdown from 3 shows 3, 2, 1 after two seconds
        // and starts the take at the third.
        std::vector<int> shown{*engine().countdownValue()};
        for (int s = 1; s < from; ++s) {
            scheduler.advance(1);
            shown.push_back(*engine().countdownValue());
        }
        std::vector<int> expected;
        for (int n = from; n >= 1; --n)
            expected.push_back(n);
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(engine().recordingPending());
        // The take starts within the next advance, without a further runDue, so the movie must be
        // in place beforehand.
        writeFile(movie, QByteArrayLiteral("movie data"));
        scheduler.advance(1);
        EXPECT_FALSE(engine().countdownValue());
        EXPECT_TRUE(camera().isRecording());
        dialogs->paths = {movies.file(QStringLiteral("%1.mov").arg(asked))};
        engine().stopSharedRecording();
        scheduler.runDue();
        EXPECT_FALSE(camera().isRecording());
    }

    // A second countdown half a second later replaces the first.
    engine().startCountdown(3);
    scheduler.advance(0.5);
    engine().startCountdown(3);
    // This is 3.4 s after the first countdown began. Had that one still been running, it would
    // have started the take at 3.0 s; the second has 0.1 s to go.
    scheduler.advance(2.9);
    EXPECT_FALSE(engine().recordingPending());
    EXPECT_EQ(engine().countdownValue(), 1);
    scheduler.advance(0.1);
    EXPECT_TRUE(camera().isRecording());
    // Four takes from the loop and this one: the replaced countdown started none.
    EXPECT_EQ(camera().startedQualities.size(), 5u);
}

TEST_F(SharedTakeTest, PreparingTheCameraAndCallingItOff)
{
    std::vector<std::optional<QString>> answers;
    const auto answered = [&](std::optional<QString> error) { answers.push_back(error); };
    // Set beforehand to show that preparing a camera ends the state of taking part without one.
    PrompterEngineTestAccess::setWithoutRecording(engine(), true);
    engine().prepareSharedRecording(answered);
    EXPECT_TRUE(engine().preparing());
    EXPECT_FALSE(engine().withoutRecording());
    EXPECT_EQ(engine().toastMessage(),
              QStringLiteral("⏺ Préparation de l'enregistrement : autorise la caméra et le micro si on te le demande"));
    // The fake replies within the call because deferAnswers is off. An empty answer means that the
    // camera is ready.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_TRUE(camera().preparedHold());
    // Being prepared counts as one use of the camera, which has to be given back when the
    // preparation ends without a take.
    EXPECT_EQ(camera().users(), 1);

    // The leader's stop while preparing: cancelled, and the camera let go.
    engine().stopSharedRecording();
    EXPECT_FALSE(engine().preparing());
    EXPECT_FALSE(camera().preparedHold());
    EXPECT_EQ(camera().users(), 0);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⏺ Enregistrement annulé"));

    camera().prepareError = QStringLiteral("Caméra refusée");
    engine().prepareSharedRecording(answered);
    EXPECT_EQ(answers.back(), QStringLiteral("Caméra refusée"));
    // An error does not end the preparation by itself. Whoever receives it has to call
    // cancelPreparedRecording, which also adds the reason to the toast.
    EXPECT_TRUE(engine().preparing());
    engine().cancelPreparedRecording(QStringLiteral("Caméra refusée"));
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⏺ Enregistrement annulé — Caméra refusée"));
    EXPECT_FALSE(engine().preparing());
}

TEST_F(SharedTakeTest, TakingPartWithoutACamera)
{
    engine().prepareWithoutCamera();
    EXPECT_TRUE(engine().withoutRecording());
    EXPECT_FALSE(engine().preparing());
    EXPECT_EQ(engine().toastMessage(),
              QStringLiteral("Pas de caméra ici : tu participeras sans enregistrer (le témoin peut être filmé ici)"));
    // The countdown runs as it does for the others; at its end the engine marks itself active
    // without asking the camera for anything.
    engine().startCountdown(2);
    scheduler.advance(2);
    EXPECT_TRUE(engine().withoutRecordingActive());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Pas de caméra ici : tu participes sans enregistrer"));
    // The beginning and the end are announced as for a filmed take, so listeners follow the shared
    // recording in the same way.
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(camera().startedQualities.empty());
    engine().stopSharedRecording();
    EXPECT_FALSE(engine().withoutRecordingActive());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(SharedTakeTest, TheLeadersStopCallsOffACameraStillStarting)
{
    writeFile(movie, QByteArrayLiteral("movie data"));
    camera().deferAnswers = true;
    engine().startCountdown(1);
    scheduler.advance(1);
    // Makes sure the start has reached the camera. Its reply is held back, so the stop below meets
    // a camera that is neither idle nor recording.
    scheduler.runDue();
    ASSERT_EQ(camera().startedQualities.size(), 1u);
    ASSERT_TRUE(engine().recordingPending());
    engine().stopSharedRecording();
    EXPECT_FALSE(engine().recordingPending());
    // The camera that starts after the stop stops at once, its movie gone.
    while (camera().answer() > 0)
        scheduler.runDue();
    // Replies were released until none was left, since the reply to the start sets off a stop that
    // is held back in its turn.
    EXPECT_FALSE(camera().isRecording());
    EXPECT_EQ(camera().users(), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(QFile::exists(movie));
}

TEST_F(SharedTakeTest, OnlyTheNewestPreparationIsAnswered)
{
    struct Case {
        const char* what;
        bool leavesFirst; // the screen leaves the séance before the camera answers
    };
    for (const Case& c : {Case{"both wait for the camera", false}, Case{"the screen leaves first", true}}) {
        SCOPED_TRACE(c.what);
        camera().deferAnswers = true;
        QStringList answered;
        engine().prepareSharedRecording([&](std::optional<QString>) { answered.append(QStringLiteral("first")); });
        engine().prepareSharedRecording([&](std::optional<QString>) { answered.append(QStringLiteral("second")); });
        if (c.leavesFirst)
            engine().teardownSync();
        // Releases what the camera owes to both preparations. The first callback stays silent even
        // so, because a newer request has replaced it; after teardownSync neither is called.
        camera().answer();
        EXPECT_EQ(answered, c.leavesFirst ? QStringList() : QStringList{QStringLiteral("second")});
        EXPECT_EQ(camera().preparedHold(), !c.leavesFirst);
        // Two preparations make one use of the camera, not two, so a single release is enough to
        // let it go.
        EXPECT_EQ(camera().users(), c.leavesFirst ? 0 : 1);
        // Nothing of the first one lets the camera go a minute later either.
        scheduler.advance(PrompterEngine::preparedHoldTimeout - 1);
        EXPECT_EQ(camera().preparedHold(), !c.leavesFirst);
        // Ends the hold before the next case, which needs a camera with no users to begin with.
        engine().teardownSync();
        EXPECT_EQ(camera().users(), 0);
    }
}

TEST_F(SharedTakeTest, APreparedCameraIsNeverLeftOn)
{
    struct Case {
        const char* what;
        std::function<void(PrompterEngine&, ManualScheduler&)> then;
    };
    for (const Case& c : {
             Case{"the screen leaves the session", [](PrompterEngine& e, ManualScheduler&) { e.teardownSync(); }},
             Case{"the engine stops", [](PrompterEngine& e, ManualScheduler&) { e.stopEngine(); }},
             Case{"no start within a minute",
                  [](PrompterEngine&, ManualScheduler& s) { s.advance(PrompterEngine::preparedHoldTimeout); }},
             Case{"a countdown called off",
                  [](PrompterEngine& e, ManualScheduler& s) {
                      // The countdown begins from a held camera and is stopped with two seconds
                      // left, so the hold has to end without a take having begun.
                      e.startCountdown(3);
                      s.advance(1);
                      e.stopSharedRecording();
                  }},
             Case{"the leader gone during the countdown",
                  [](PrompterEngine& e, ManualScheduler& s) {
                      // Most of the hold time has passed when the countdown begins, and then the
                      // session ends. The hold must go at once, not when its time runs out.
                      s.advance(50);
                      e.startCountdown(3);
                      e.teardownSync();
                  }},
         }) {
        SCOPED_TRACE(c.what);
        // A null callback is accepted: here the state of the camera is what matters, not the
        // answer.
        engine().prepareSharedRecording(nullptr);
        ASSERT_TRUE(camera().preparedHold());
        c.then(engine(), scheduler);
        EXPECT_FALSE(camera().preparedHold());
        EXPECT_EQ(camera().users(), 0);
        EXPECT_FALSE(engine().preparing());
        EXPECT_FALSE(camera().isRecording());
    }

    // Just short of the minute the camera is still held; a start then takes it over.
    engine().prepareSharedRecording(nullptr);
    scheduler.advance(PrompterEngine::preparedHoldTimeout - 1);
    EXPECT_TRUE(camera().preparedHold());
    // The hold has one second left and the countdown needs three. The camera must therefore stay
    // held past the timeout once a countdown is running.
    engine().startCountdown(3);
    scheduler.advance(3);
    EXPECT_TRUE(camera().isRecording());
    EXPECT_EQ(camera().users(), 1);
    // A whole timeout passes while filming: the timer of the preparation must not release a camera
    // that a take now uses. The count stays at 1 because the take took over the hold and added no
    // use.
    scheduler.advance(PrompterEngine::preparedHoldTimeout);
    EXPECT_TRUE(camera().isRecording());
    EXPECT_EQ(camera().users(), 1);

    // A preparation the camera answers after the engine stopped leaves nothing held.
    engine().stopEngine();
    // Lets the running take finish while replies still come at once. Held back, its stop would mix
    // with the preparation tested next.
    scheduler.runDue();
    camera().deferAnswers = true;
    engine().prepareSharedRecording(nullptr);
    engine().stopEngine();
    // The reply comes when the engine no longer wants it. It must not set the hold again, as no
    // screen would be left to release it.
    camera().answer();
    EXPECT_FALSE(camera().preparedHold());
    EXPECT_EQ(camera().users(), 0);
}

} // namespace
} // namespace lisorel::test
