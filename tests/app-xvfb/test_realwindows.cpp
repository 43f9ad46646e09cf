#include "script/rtf.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace lisorel;

namespace {

constexpr int kWaitMs = 20000;

// Polls `done` until it holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = kWaitMs)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

// A real X server (Xvfb) with a window manager (openbox), the application's
// windows on it, driven through the windowing system with xdotool.
class RealWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Xvfb takes a free display and prints its number once it accepts clients.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "2400x1000x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted()) << "Xvfb is missing (package xvfb)";
        QByteArray number;
        ASSERT_TRUE(waitFor([&] {
            xvfb.waitForReadyRead(50);
            number += xvfb.readAllStandardOutput();
            return number.contains('\n');
        })) << "Xvfb gave no display";
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XAUTHORITY");
        environment.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
        environment.insert("QT_QPA_PLATFORM", "xcb");

        windowManager.setProcessEnvironment(environment);
        windowManager.start("openbox", {});
        ASSERT_TRUE(windowManager.waitForStarted()) << "openbox is missing (package openbox)";
        ASSERT_TRUE(waitFor([&] {
            return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        })) << "openbox did not take the display";

        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LISOREL_WINDOWS_APP), {folder.path()});
        ASSERT_TRUE(app.waitForStarted());
    }

    void TearDown() override
    {
        // The application quits in order, writing what is pending.
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        windowManager.terminate();
        windowManager.waitForFinished();
        xvfb.terminate();
        xvfb.waitForFinished();
    }

    // Runs a client of the display and gives its output.
    QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(kWaitMs);
        if (ok)
            *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments)
    {
        bool ok = false;
        const QString output = run("xdotool", arguments, &ok);
        EXPECT_TRUE(ok) << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString();
        return output;
    }
    QStringList mainWindows()
    {
        return run("xdotool", {"search", "--onlyvisible", "--name", "^Lisorel$"})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString activeWindow() { return run("xdotool", {"getactivewindow"}); }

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
    QProcessEnvironment environment;
    QProcess xvfb, windowManager, app;
};

TEST_F(RealWindows, TwoMainWindowsOnOneScriptKeepWhatEachTyped)
{
    const QString first =
        xdotool({"search", "--sync", "--onlyvisible", "--name", "^Lisorel$"}).section(QLatin1Char('\n'), 0, 0);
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
