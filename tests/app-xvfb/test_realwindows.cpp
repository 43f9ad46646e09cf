#include "engine/savedestination.h"
#include "realdisplay.h"
#include "recording/cameramodel.h"
#include "recording/recording.h"
#include "recording/recordingsstore.h"
#include "script/rtf.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>

using namespace lisorel;

// The application's windows on the real display, driven through the windowing
// system with xdotool.
class RealWindows : public RealDisplay {
protected:
    void SetUp() override
    {
        RealDisplay::SetUp();
        if (HasFatalFailure())
            return;
        startApp(app, QStringLiteral(LISOREL_WINDOWS_APP), QStringList{folder.path()} + appArguments);
    }

    void TearDown() override
    {
        endApp(app);
        RealDisplay::TearDown();
    }

    // Clicks into the text of `window`, which the window manager then activates,
    // and types at its end.
    void typeInto(const QString& window, const QString& text)
    {
        xdotool({"mousemove", "--window", window, "800", "300", "click", "1"});
        ASSERT_TRUE(waitFor([&] { return activeWindow() == window; })) << "window " << window.toStdString();
        xdotool({"key", "ctrl+End"});
        xdotool({"type", "--delay", "20", text});
    }

    // The text of the script's RTF file on disk.
    QString storedText() const
    {
        const QStringList files = QDir(folder.path()).entryList({"*.rtf"}, QDir::Files);
        return files.size() == 1 ? attributedFromRTF(test::readFile(folder.file(files.front()))).string() : QString();
    }
    // Waits for the file to hold `expected` (it is written 0.4 s after the last
    // keystroke); the assertion shows what it holds.
    void expectStored(const QString& expected)
    {
        waitFor([&] { return storedText() == expected; }, 10000);
        EXPECT_EQ(storedText().toStdString(), expected.toStdString());
    }

    test::TempFolder folder;
    // Given to the application after the script folder.
    QStringList appArguments;
    QProcess app;
};

TEST_F(RealWindows, TwoMainWindowsOnOneScriptKeepWhatEachTyped)
{
    const QString first = firstMainWindow();
    ASSERT_FALSE(first.isEmpty());
    xdotool({"windowactivate", "--sync", first});
    xdotool({"key", "--clearmodifiers", "ctrl+n"});
    QString second;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& window : mainWindows())
            if (window != first)
                second = window;
        return !second.isEmpty();
    })) << "Ctrl+N opened no second window";
    xdotool({"windowmove", "--sync", first, "0", "0"});
    xdotool({"windowmove", "--sync", second, "1200", "0"});

    typeInto(first, "AAA texte commun");
    expectStored("AAA texte commun");
    typeInto(second, " BBB");
    expectStored("AAA texte commun BBB");
    typeInto(first, " CCC");
    expectStored("AAA texte commun BBB CCC");

    // Typed into the second window while the first stays active: the first then
    // types on top of it.
    xdotool({"type", "--window", second, "--delay", "20", " DDD"});
    expectStored("AAA texte commun BBB CCC DDD");
    EXPECT_EQ(activeWindow().toStdString(), first.toStdString());
    xdotool({"key", "ctrl+End"});
    xdotool({"type", "--delay", "20", " EEE"});
    expectStored("AAA texte commun BBB CCC DDD EEE");
}

// The application on a laptop's screen.
class RealWindowsSmallScreen : public RealWindows {
protected:
    RealWindowsSmallScreen() { screenSize = QStringLiteral("1366x768"); }
};

TEST_F(RealWindowsSmallScreen, TheFirstWindowFitsTheScreenAndWindowsComeBackAtTheirLastSize)
{
    const QRect screen(0, 0, 1366, 768);
    QString window = firstMainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(screen.contains(geometry(window))) << geometry(window).x() << "," << geometry(window).y() << " "
                                                   << geometry(window).width() << "x" << geometry(window).height();

    // So does the help.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "F1"});
    QStringList help;
    ASSERT_TRUE(waitFor([&] { return !(help = windowsNamed("^Aide$")).isEmpty(); }));
    EXPECT_TRUE(screen.contains(geometry(help.front())));
    xdotool({"windowclose", help.front()});

    // Made smaller by the user: a new window opens at that size, and so does
    // the first one of the next run.
    xdotool({"windowsize", "--sync", window, "900", "600"});
    ASSERT_TRUE(waitFor([&] { return geometry(window).size() == QSize(900, 600); }));
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+n"});
    QString second;
    ASSERT_TRUE(waitFor([&] {
        const QStringList windows = mainWindows();
        second = windows.size() == 2 ? (windows.front() == window ? windows.back() : windows.front()) : QString();
        return !second.isEmpty();
    }));
    EXPECT_EQ(geometry(second).size(), QSize(900, 600));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
    app.start(QStringLiteral(LISOREL_WINDOWS_APP), QStringList{folder.path()});
    ASSERT_TRUE(app.waitForStarted());
    window = firstMainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(geometry(window).size(), QSize(900, 600));
}

// The application with a camera that films by itself.
class RealWindowsFilming : public RealWindows {
protected:
    RealWindowsFilming() { appArguments << QStringLiteral("--camera"); }

    // The first main window, with a script typed into it, and no movie kept yet.
    QString scriptWindow()
    {
        QDir(moviesFolder()).removeRecursively();
        QFile::remove(RecordingsStore::defaultLibraryFile());
        const QString window = firstMainWindow();
        if (!window.isEmpty())
            typeInto(window, "Mon discours");
        return window;
    }
    // Opens the reading screen of the active window and films until the take's
    // movie holds something.
    bool startFilming()
    {
        xdotool({"key", "ctrl+Return"});
        xdotool({"key", "--delay", "500", "r"});
        return waitFor([&] {
            const QFileInfoList movies = QDir(CameraModel::temporaryMovieFolder()).entryInfoList(QDir::Files);
            return movies.size() == 1 && movies.front().size() > 0;
        });
    }
    // The take's movie went from the takes folder to the movies folder and the library.
    void expectTheMovieKept()
    {
        EXPECT_TRUE(QDir(CameraModel::temporaryMovieFolder()).entryList(QDir::Files).isEmpty());
        const QFileInfoList kept = QDir(moviesFolder()).entryInfoList(QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_GT(kept.front().size(), 0);
        const auto library = decodeLibrary(test::readFile(RecordingsStore::defaultLibraryFile()));
        ASSERT_TRUE(library && library->size() == 1u);
        EXPECT_EQ(library->front().filePath, kept.front().absoluteFilePath());
    }
    // The take question's window, once it is up.
    QString takeQuestion()
    {
        QString question;
        waitFor([&] {
            question = run("xdotool", {"search", "--onlyvisible", "--name", "^Une prise est en cours"});
            return !question.isEmpty();
        });
        return question.section(QLatin1Char('\n'), 0, 0);
    }
};

TEST_F(RealWindowsFilming, ClosingTheWindowDuringATakeAsksThenKeepsTheMovie)
{
    const QString window = scriptWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(startFilming()) << "no take was filmed";

    // The window manager's close: the question comes, and Return keeps the take going.
    xdotool({"key", "alt+F4"});
    const QString first = takeQuestion();
    ASSERT_FALSE(first.isEmpty()) << "closing asked nothing";
    xdotool({"windowactivate", "--sync", first});
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return run("xdotool", {"search", "--onlyvisible", "--name", "^Une prise"}).isEmpty(); }));
    EXPECT_EQ(mainWindows(), QStringList{window});
    EXPECT_EQ(app.state(), QProcess::Running);

    // Asked again, the other button stops the take; the last window gone, the program ends.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "alt+F4"});
    const QString second = takeQuestion();
    ASSERT_FALSE(second.isEmpty());
    xdotool({"windowactivate", "--sync", second});
    xdotool({"key", "Tab", "space"});
    ASSERT_TRUE(app.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(app.exitCode(), 0);

    expectTheMovieKept();
}

TEST_F(RealWindowsFilming, CtrlQQuitsKeepingTheTakeCtrlWClosesAWindowF1OpensTheHelp)
{
    const QString window = scriptWindow();
    ASSERT_FALSE(window.isEmpty());

    xdotool({"key", "--clearmodifiers", "F1"});
    QStringList help;
    ASSERT_TRUE(waitFor([&] { return !(help = windowsNamed("^Aide$")).isEmpty(); })) << "F1 opened no help";
    xdotool({"windowactivate", "--sync", help.front()});
    xdotool({"key", "--clearmodifiers", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return windowsNamed("^Aide$").isEmpty(); })) << "Ctrl+W left the help open";

    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+n"});
    ASSERT_TRUE(waitFor([&] { return mainWindows().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return activeWindow() != window && mainWindows().contains(activeWindow()); }));
    xdotool({"key", "--clearmodifiers", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return mainWindows() == QStringList{window}; })) << "Ctrl+W left the window open";

    // During a take, Ctrl+Q ends it without questions, keeps the movie and quits.
    xdotool({"windowactivate", "--sync", window});
    ASSERT_TRUE(startFilming()) << "no take was filmed";
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(app.waitForFinished(20000)) << "Ctrl+Q did not end the program";
    EXPECT_EQ(app.exitCode(), 0);
    expectTheMovieKept();
}
