// A take being filmed or saved when the application quits, however it quits:
// the movie ends, lands in the movies folder and joins the library before
// the event loop ends.
#include "app/application.h"
#include "app/orderlyquit.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "base/unixsignals.h"
#include "engine/savedestination.h"
#include "engine/takenaming.h"
#include "engine/ui/savedialogs.h"
#include "reading/ui/readingscreenview.h"
#include "recording/cameramodel.h"
#include "support/fakecamerabackend.h"
#include "support/testservices.h"
#include "support/testsupport.h"
#include "testapplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

namespace lisorel::test {
namespace {

// Runs `act` on the modal window `match` accepts once it is up.
void whenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act)
{
    // A modal window blocks its caller in a nested event loop, so this has to be set up before the
    // call that opens one; the timer then fires inside that loop. A modal that match refuses is
    // left alone and polling goes on. The timer stops before act runs, because act may keep events
    // flowing and would otherwise be called again. It is released with deleteLater since it is
    // still inside its own timeout.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, match, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !match(modal))
            return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start(10);
}

bool isTakeQuestion(QWidget* window)
{
    // For a modal that isn't a message box the cast gives null and the answer is no, so
    // whenModal() keeps waiting.
    auto* box = qobject_cast<QMessageBox*>(window);
    return box && box->text() == QStringLiteral("Une prise est en cours d'enregistrement");
}

void clickButton(QWidget* box, const QString& text)
{
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->text() == text)
            button->click();
}

// Runs the application and its event loop with a fake camera. The pump timer plays the outside
// world: it runs due work and answers for the camera, so a test has to start a take, ask for the
// quit and look at the folders and the library afterwards.
class TakesOnQuit : public ::testing::Test {
protected:
    TakesOnQuit() : application(services, folder.path()), windows(services, application)
    {
        // Each test starts with an empty library and takes folder.
        QFile::remove(RecordingsStore::defaultLibraryFile());
        QDir(CameraModel::temporaryMovieFolder()).removeRecursively();
        auto fake = std::make_unique<FakeCameraBackend>();
        // The application takes ownership of the backend; this plain pointer stays for the tests
        // and is good for as long as the application keeps it.
        backend = fake.get();
        application.setCameraBackend(std::move(fake));
        application.keepTakesOnQuit();
        // Needed before a test raises a signal: by default SIGTERM, SIGHUP and SIGINT would end
        // the test process itself.
        installQuitOnTerminationSignals();
        // The camera ends the movie when asked to; the main queue runs.
        QObject::connect(&pump, &QTimer::timeout, [this] {
            services.scheduler.runDue();
            // A start answered late: only once the quit holds back for the open takes.
            if (answerStartOnQuit && backend->movie && backend->movie->started && application.openTakes().keepingAll())
                backend->answerStart();
            // A movie ends when its start has been answered and a stop is still unserved. One stop
            // gives movieStops 1 against endedMovies 0; the movie ends and the count becomes 1, so
            // the next tick does nothing. Counting before endMovie() keeps a nested tick from
            // ending the same movie twice.
            if (backend->movie && !backend->movie->started && backend->movieStops > endedMovies) {
                ++endedMovies;
                backend->endMovie(backend->movie->file);
            }
        });
        pump.start(5);
    }
    ~TakesOnQuit() override
    {
        pump.stop();
        // Objects waiting in deleteLater are destroyed now, while the application and services
        // they may use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir(moviesFolder()).removeRecursively();
    }

    void settle()
    {
        // Events can schedule work and work can post events, so the two take turns. The number of
        // rounds is fixed: it doesn't wait until nothing is left.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            services.scheduler.runDue();
        }
    }
    // A main window reading "À lire", and its reading screen.
    ReadingScreenView* openReading()
    {
        window = windows.openMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        application.store().create(QStringLiteral("À lire"));
        window->editor()->textEditor()->setPlainText(QStringLiteral("Bonjour à toutes et à tous"));
        settle();
        QTest::mouseClick(window->editor()->findChild<QPushButton*>(QStringLiteral("launchButton")), Qt::LeftButton);
        settle();
        return window->findChild<ReadingScreenView*>();
    }
    // R, and the camera films.
    PrompterEngine& startTake()
    {
        ReadingScreenView* reading = openReading();
        EXPECT_TRUE(reading);
        QTest::keyClick(window->windowHandle(), Qt::Key_R);
        settle();
        EXPECT_TRUE(backend->movie);
        if (backend->movie) {
            // Known bytes in the camera's file let a test recognise this movie wherever the quit
            // puts it.
            writeFile(backend->movie->file, QByteArrayLiteral("movie data"));
            backend->answerStart();
        }
        settle();
        PrompterEngine& engine = reading->screen().engine();
        EXPECT_TRUE(engine.camera().isRecording());
        return engine;
    }
    // Where a take kept without questions lies.
    QString keptMovie(const PendingTake& take) const
    {
        // Rebuilds the proposed name from the take's own title, person, date and number. Call it
        // while the take is still pending, since the quit ends it.
        return QDir(moviesFolder()).filePath(recordingBaseName(take.title, take.person, take.date, take.take)
                                             + QStringLiteral(".mov"));
    }
    // Runs the event loop until the application quits; 2 when the watchdog had to.
    int runUntilQuit()
    {
        // Ties the watchdog to this call: when exec() returns, context dies and the timer with it,
        // so it can't end the loop of a later test.
        QObject context;
        QTimer::singleShot(20000, &context, [] { QCoreApplication::exit(2); });
        return QCoreApplication::exec();
    }
    QStringList leftInTakesFolder() const
    {
        return QDir(CameraModel::temporaryMovieFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // The library as written on disk.
    std::vector<Recording> libraryOnDisk()
    {
        // Has to come first, so that the library is on disk before it is read. A library that
        // can't be decoded counts as empty, which fails the callers' size checks.
        application.prepareToQuit();
        return decodeLibrary(readFile(application.recordings().libraryFile())).value_or(std::vector<Recording>{});
    }

    // Declaration order matters: application uses folder and services, and windows uses
    // application. The pump comes after them, so it is gone before the objects its callback
    // touches.
    TempFolder folder;
    TestServices services;
    test::TestApplication application;
    Windows windows;
    FakeCameraBackend* backend = nullptr;
    MainWindow* window = nullptr;
    QTimer pump;
    int endedMovies = 0;
    bool answerStartOnQuit = false;
};

// How the application is asked to quit.
const std::map<std::string, std::function<void(MainWindow*)>>& quitWays()
{
    // The keys are the parameters of QuitDuringATake, and at() throws for a name missing here, so
    // a new way needs an entry in both places.
    static const std::map<std::string, std::function<void(MainWindow*)>> ways{
        {"Quit", [](MainWindow*) { QCoreApplication::quit(); }},
        {"Sigterm", [](MainWindow*) { ::raise(SIGTERM); }},
        {"Sighup", [](MainWindow*) { ::raise(SIGHUP); }},
        {"Sigint", [](MainWindow*) { ::raise(SIGINT); }},
        {"LastWindowClosed",
         [](MainWindow* window) {
             // Closing asks first; stopping is the user's choice.
             whenModal(isTakeQuestion, [](QWidget* box) { clickButton(box, QStringLiteral("Arrêter et fermer")); });
             window->close();
         }},
    };
    return ways;
}

class QuitDuringATake : public TakesOnQuit, public ::testing::WithParamInterface<std::string> {};

TEST_P(QuitDuringATake, KeepsTheMovieInTheMoviesFolderAndTheLibrary)
{
    PrompterEngine& engine = startTake();
    ASSERT_TRUE(engine.pendingTake());
    const QString kept = keptMovie(*engine.pendingTake());
    // Posted, not called: the quit has to happen inside exec(), as one asked for before the loop
    // runs has no effect.
    QTimer::singleShot(0, [this] { quitWays().at(GetParam())(window); });
    EXPECT_EQ(runUntilQuit(), 0);

    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    EXPECT_EQ(leftInTakesFolder(), QStringList());
    EXPECT_EQ(backend->clients, 0);
    const std::vector<Recording> library = libraryOnDisk();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].filePath, kept);
    EXPECT_EQ(library[0].title, QStringLiteral("À lire"));
}

INSTANTIATE_TEST_SUITE_P(EveryWay, QuitDuringATake,
                         ::testing::Values("Quit", "Sigterm", "Sighup", "Sigint", "LastWindowClosed"),
                         [](const auto& info) { return info.param; });

TEST_F(TakesOnQuit, AQuitWhileTheSavePanelIsOpenKeepsTheMovie)
{
    PrompterEngine& engine = startTake();
    const QString kept = keptMovie(*engine.pendingTake());
    int panels = 0;
    whenModal([](QWidget* w) { return w->objectName() == QLatin1String(WindowSaveDialogs::panelName); },
              [&panels](QWidget*) {
                  ++panels;
                  ::raise(SIGTERM);
              });
    // This second R ends the take and brings up the save panel. It is posted so that the panel
    // opens inside the running event loop, where the signal then arrives with the panel still
    // unanswered.
    QTimer::singleShot(0, [this] { QTest::keyClick(window->windowHandle(), Qt::Key_R); });
    EXPECT_EQ(runUntilQuit(), 0);

    EXPECT_EQ(panels, 1);
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    EXPECT_EQ(leftInTakesFolder(), QStringList());
    const std::vector<Recording> library = libraryOnDisk();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].filePath, kept);
}

TEST_F(TakesOnQuit, AQuitWhileTheCameraStartsCallsTheStartOffAndLetsTheCameraGo)
{
    ASSERT_TRUE(openReading());
    QTest::keyClick(window->windowHandle(), Qt::Key_R);
    settle();
    ASSERT_TRUE(backend->movie);
    // startTake() isn't used, because it would answer the start. The file gets some data so that
    // the checks can tell a movie that was thrown away from one that never existed.
    writeFile(backend->movie->file, QByteArrayLiteral("a second"));
    // The camera answers only once the quit waits for it.
    answerStartOnQuit = true;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(runUntilQuit(), 0);

    // The quit holds back, the pump answers the start, one stop is asked for and the pump ends the
    // movie. Nothing of it is kept, neither in the folders nor in the library.
    EXPECT_EQ(backend->movieStops, 1);
    EXPECT_EQ(backend->clients, 0);
    EXPECT_EQ(leftInTakesFolder(), QStringList());
    EXPECT_TRUE(QDir(moviesFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(application.recordings().items().empty());
}

TEST_F(TakesOnQuit, ACameraThatNeverEndsItsMovieHoldsTheQuitOnlySoLong)
{
    startTake();
    ASSERT_TRUE(backend->movie);
    const QString movie = backend->movie->file;
    // The pump ends a movie while movieStops exceeds this count, which the stop of one take can't
    // do.
    endedMovies = 1000; // the camera never ends the movie
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        // The clock moves only after the stop was asked for, when the quit is waiting for the
        // movie to end. Stopping the timer first makes it a single jump of maxWait.
        if (backend->movieStops > 0) {
            waiting.stop();
            services.scheduler.advance(OrderlyQuit::maxWait);
        }
    });
    waiting.start(5);
    EXPECT_EQ(runUntilQuit(), 0);
    // Where the camera left it, for the next start to find.
    EXPECT_EQ(readFile(movie), QByteArrayLiteral("movie data"));
}

TEST_F(TakesOnQuit, ClosingAWindowDuringATakeAsksFirst)
{
    PrompterEngine& engine = startTake();
    const QString kept = keptMovie(*engine.pendingTake());
    QString informative;
    QString defaultButton;
    whenModal(isTakeQuestion, [&](QWidget* box) {
        informative = qobject_cast<QMessageBox*>(box)->informativeText();
        defaultButton = qobject_cast<QMessageBox*>(box)->defaultButton()->text();
        // Escape turns the question down: close() returns false and the take goes on. The texts
        // are copied first, while the box is still there.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(defaultButton, QStringLiteral("Annuler"));
    EXPECT_EQ(informative, QStringLiteral("Si tu fermes cette fenêtre, la prise s'arrête et sa vidéo est gardée dans "
                                          "ton dossier Vidéos, sous le nom proposé pour elle."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(engine.camera().isRecording());

    // A second window stays open: the take of the one that closes ends all the same.
    MainWindow* other = windows.openMainWindow();
    whenModal(isTakeQuestion, [](QWidget* box) { clickButton(box, QStringLiteral("Arrêter et fermer")); });
    EXPECT_TRUE(window->close());
    // The movie is ended by the pump, so the event loop has to run until the file appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(kept); }, 10000));
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    ASSERT_EQ(application.recordings().items().size(), 1u);
    EXPECT_EQ(application.recordings().items()[0].filePath, kept);
    EXPECT_TRUE(application.openTakes().isEmpty());
    other->close();
}

} // namespace
} // namespace lisorel::test
