/*
 * Runs the built program as a child process and judges it by exit status, printed text, windows
 * and the files it stores. Options that end at once go through a helper that needs no X server and
 * collects the whole output. Opening files needs a display, so that part builds on the RealDisplay
 * fixture and polls the script folder and the window list until the expected state appears or the
 * time is up.
 */
#include "realdisplay.h"
#include "script/rtf.h"
#include "support/testsupport.h"

#include <QDir>
#include <QStandardPaths>

namespace {

struct Ended {
    // Stays -1 when the program timed out or crashed, which matches neither the 0 nor the 2 the
    // cases expect.
    int status = -1;
    QString out, err;
};

// The program run to its end with `arguments`, in `environment`.
Ended runProgram(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LISOREL_PROGRAM), arguments);
    Ended ended;
    if (!program.waitForFinished(kWaitMs)) {
        // Kills a program that hangs and waits for its end, so that no running process is left
        // when the QProcess is destroyed; the caller gets the initial values back.
        program.kill();
        program.waitForFinished();
        return ended;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    ended.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    ended.out = QString::fromUtf8(program.readAllStandardOutput());
    ended.err = QString::fromUtf8(program.readAllStandardError());
    return ended;
}

} // namespace

TEST(CommandLine, HelpAndVersionNeedNoDisplayAndAnUnknownOptionIsRefused)
{
    // No display at all: help and the version must not reach for one.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    // Under xcb, creating the Qt GUI application without a display aborts the process, so status 0
    // shows that the option was answered before that point.
    noDisplay.insert("QT_QPA_PLATFORM", "xcb");
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    const struct {
        QStringList arguments;
        // A reference to one of the two environments above, which must therefore outlive the
        // table.
        const QProcessEnvironment& environment;
        int status;
        QString out, err;
    } cases[] = {
        {{"--help"}, noDisplay, 0, "Utilisation : lisorel [OPTION] [FICHIER…]", ""},
        {{"un.txt", "-h"}, noDisplay, 0, "--version      affiche la version et quitte", ""},
        {{"--version"}, noDisplay, 0, "Lisorel " LISOREL_PROJECT_VERSION "\n", ""},
        {{"--nimporte", "un.txt"}, offscreen, 2, "", "lisorel : option inconnue « --nimporte »"},
        {{"-x"}, offscreen, 2, "", "option inconnue « -x »"},
    };
    for (const auto& c : cases) {
        const Ended ended = runProgram(c.arguments, c.environment);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(ended.status, c.status) << what << "\n" << ended.err.toStdString();
        EXPECT_TRUE(ended.out.contains(c.out)) << what << ": " << ended.out.toStdString();
        EXPECT_TRUE(ended.err.contains(c.err)) << what << ": " << ended.err.toStdString();
        // contains() holds for an empty expectation whatever was printed, so a case that expects
        // no output needs this stricter check.
        if (c.out.isEmpty()) {
            EXPECT_TRUE(ended.out.isEmpty()) << what;
        }
    }
    // Nothing was opened: no script folder was made.
    EXPECT_FALSE(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Lisorel").exists("index.json"));
}

namespace {

// The real program on a real display, over the test's own folders.
class CommandLineFiles : public RealDisplay {
protected:
    void TearDown() override
    {
        // The program ends before the display does, since losing its X connection would cut short
        // an orderly quit.
        running.terminate();
        if (!running.waitForFinished(10000))
            running.kill();
        RealDisplay::TearDown();
    }
    // The texts of the stored scripts.
    static QStringList storedTexts()
    {
        const QDir scripts(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Lisorel");
        QStringList texts;
        for (const QString& name : scripts.entryList({"*.rtf"}, QDir::Files))
            texts.append(lisorel::attributedFromRTF(lisorel::test::readFile(scripts.filePath(name))).string());
        // Sorted by text, so the result doesn't depend on the stored file names; expected lists
        // must be in that order too, with "deux" before "une".
        texts.sort();
        return texts;
    }
    static QString storedIndex()
    {
        return QString::fromUtf8(lisorel::test::readFile(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Lisorel/index.json"));
    }

    lisorel::test::TempFolder folder;
    // A member rather than a local of the test, so that TearDown still ends it when an ASSERT
    // leaves the test early.
    QProcess running;
};

} // namespace

TEST_F(CommandLineFiles, EachFileOpensANewScriptInTheFirstCopyOrInTheRunningOne)
{
    lisorel::test::writeFile(folder.file("premier.txt"), "Bonjour une");
    lisorel::test::writeFile(folder.file("second.txt"), "Bonjour deux");
    lisorel::test::writeFile(folder.file("troisième.txt"), "Bonjour trois");
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.setWorkingDirectory(folder.path());
    // One relative and one absolute path: the relative one resolves only through the working
    // folder set above.
    running.start(QStringLiteral(LISOREL_PROGRAM), {"premier.txt", folder.file("second.txt")});
    ASSERT_TRUE(running.waitForStarted());
    const QStringList two{"Bonjour deux", "Bonjour une"};
    EXPECT_TRUE(waitFor([&] { return storedTexts() == two; }));
    // Compares once more because a mismatch then prints the texts found, where the wait only
    // reports false.
    EXPECT_EQ(storedTexts(), two);
    EXPECT_TRUE(waitFor([&] { return mainWindows(running.processId()).size() == 1; }));

    // Launched again from another folder: the running copy opens a window and
    // imports the file, wherever the launch's working folder was.
    QProcess again;
    again.setProcessEnvironment(environment);
    again.setWorkingDirectory(folder.path());
    again.start(QStringLiteral(LISOREL_PROGRAM), {"--", "troisième.txt"});
    // The second launch has to end by itself, within 2 × 60000 ms = 120 s, before its exit code
    // can be read.
    ASSERT_TRUE(again.waitForFinished(kWaitMs * 2));
    EXPECT_EQ(again.exitCode(), 0);
    const QStringList three{"Bonjour deux", "Bonjour trois", "Bonjour une"};
    EXPECT_TRUE(waitFor([&] { return storedTexts() == three; }));
    EXPECT_EQ(storedTexts(), three);
    // Counted by the first copy's process id, so a window opened by the second launch itself would
    // not satisfy this.
    EXPECT_TRUE(waitFor([&] { return mainWindows(running.processId()).size() == 2; }));
    // Each script is named after its file.
    for (const char* title : {"\"premier\"", "\"second\"", "\"troisième\""})
        EXPECT_TRUE(storedIndex().contains(QString::fromUtf8(title))) << title;
}
