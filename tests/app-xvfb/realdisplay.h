#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

constexpr int kWaitMs = 60000;

// Polls `done` until it holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int ms = kWaitMs)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A real X server (Xvfb) with a window manager (openbox); `environment` runs
// programs on it.
class RealDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Xvfb's own choice of a number (-displayfd alone) is the lowest free one,
        // often a number another test's server has just left and is still closing:
        // that server then takes the new one's lock file away, and clients that
        // connect meanwhile reach the closing server and are refused. A number
        // drawn among many makes that rare, and a server the window manager could
        // not open is replaced by another on a new number.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QString problem;
            if (startDisplay(&problem))
                return;
            stopDisplay();
            if (!problem.isEmpty())
                FAIL() << problem.toStdString();
        }
        FAIL() << "openbox did not take the display";
    }

    // Starts Xvfb and openbox; false when the display should be tried again on
    // another number, with `problem` set when there is no point in trying again.
    bool startDisplay(QString* problem)
    {
        const int number = 100 + int(QRandomGenerator::global()->bounded(4000));
        xvfb.start("Xvfb", {":" + QString::number(number), "-displayfd", "1", "-screen", "0", screenSize + "x24",
                            "-nolisten", "tcp"});
        if (!xvfb.waitForStarted()) {
            *problem = QStringLiteral("Xvfb is missing (package xvfb)");
            return false;
        }
        // It prints its number once it accepts clients, and ends at once when the
        // number is taken.
        QByteArray printed;
        waitFor([&] {
            xvfb.waitForReadyRead(50);
            printed += xvfb.readAllStandardOutput();
            return printed.contains('\n') || xvfb.state() == QProcess::NotRunning;
        });
        if (!printed.contains('\n'))
            return false;
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XAUTHORITY");
        environment.insert("DISPLAY", ":" + QString::fromLatin1(printed.trimmed()));
        environment.insert("QT_QPA_PLATFORM", "xcb");

        windowManager.setProcessEnvironment(environment);
        windowManager.start("openbox", {});
        if (!windowManager.waitForStarted()) {
            *problem = QStringLiteral("openbox is missing (package openbox)");
            return false;
        }
        bool took = false;
        waitFor([&] {
            took = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, nullptr, 10000).contains("window id");
            return took || windowManager.state() == QProcess::NotRunning || xvfb.state() == QProcess::NotRunning;
        });
        return took;
    }

    void stopDisplay()
    {
        windowManager.terminate();
        windowManager.waitForFinished();
        xvfb.terminate();
        xvfb.waitForFinished();
    }

    void TearDown() override { stopDisplay(); }

    // Starts the application under test on the display, its errors shown in the test's.
    void startApp(QProcess& app, const QString& program, const QStringList& arguments)
    {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, arguments);
        ASSERT_TRUE(app.waitForStarted());
    }
    // The application quits in order, writing what is pending.
    static void endApp(QProcess& app)
    {
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
    }

    // Runs a client of the display and gives its output (its error output in
    // `errors`).
    QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr, int ms = kWaitMs,
                QString* errors = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(ms);
        if (ok)
            *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (errors)
            *errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments)
    {
        bool ok = false;
        QString errors;
        const QString output = run("xdotool", arguments, &ok, kWaitMs, &errors);
        EXPECT_TRUE(ok) << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                        << errors.toStdString();
        return output;
    }
    // The visible windows whose title matches `title` (a regular expression),
    // of one process when `pid` is given.
    QStringList windowsNamed(const QString& title, qint64 pid = 0)
    {
        QStringList arguments{"search", "--onlyvisible", "--name", title};
        if (pid)
            arguments = QStringList{"search", "--all", "--pid", QString::number(pid), "--onlyvisible", "--name", title};
        return run("xdotool", arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList mainWindows(qint64 pid = 0) { return windowsNamed(QStringLiteral("^Lisorel$"), pid); }
    // The first visible main window, once there is one. Looked for again and
    // again rather than with `xdotool search --sync`, which gives up at once
    // when its search fails (a window going away while it looks).
    QString firstMainWindow()
    {
        QString found;
        waitFor([&] {
            const QStringList windows = mainWindows();
            found = windows.isEmpty() ? QString() : windows.front();
            return !found.isEmpty();
        });
        return found;
    }
    QString activeWindow() { return run("xdotool", {"getactivewindow"}); }
    // Where a window's content lies on the screen (without the frame).
    QRect geometry(const QString& window)
    {
        QMap<QString, int> values;
        for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", window}).split(QLatin1Char('\n')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    // The screen's width and height, set before SetUp.
    QString screenSize = QStringLiteral("2400x1000");

    QProcessEnvironment environment;
    QProcess xvfb, windowManager;
};
