#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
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
        // Xvfb takes a free display and prints its number once it accepts clients.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", screenSize + "x24", "-nolisten", "tcp"});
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
    }

    void TearDown() override
    {
        windowManager.terminate();
        windowManager.waitForFinished();
        xvfb.terminate();
        xvfb.waitForFinished();
    }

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
