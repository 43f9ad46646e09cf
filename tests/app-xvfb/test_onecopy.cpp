#include "realdisplay.h"

#include <QDir>

#include <csignal>
#include <unistd.h>

namespace {

// The program as a user launches it, on the test's own folders and display.
class OneCopy : public RealDisplay {
protected:
    void TearDown() override
    {
        for (QProcess* copy : launched) {
            ::kill(pid_t(copy->processId()), SIGCONT);
            copy->terminate();
            if (!copy->waitForFinished(10000))
                copy->kill();
            delete copy;
        }
        RealDisplay::TearDown();
    }
    QProcess* launch()
    {
        auto* copy = new QProcess;
        launched.append(copy);
        copy->setProcessEnvironment(environment);
        copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its own process group: the copy this test stops must not be in a group
        // left without its parent shell (as under a CI runner), where the kernel
        // hangs up every stopped member, which the program takes as a quit.
        copy->setChildProcessModifier([] { ::setpgid(0, 0); });
        copy->start(QStringLiteral(LISOREL_PROGRAM), {});
        EXPECT_TRUE(copy->waitForStarted());
        return copy;
    }
    bool ended(QProcess* copy) { return copy->waitForFinished(kWaitMs * 2); }

    QList<QProcess*> launched;
};

} // namespace

TEST_F(OneCopy, LaunchingAgainOpensAWindowInTheRunningCopyOrSaysWhyNot)
{
    QProcess* running = launch();
    ASSERT_TRUE(waitFor([&] { return mainWindows(running->processId()).size() == 1; }));

    // A second launch opens a second main window in the running copy and ends.
    QProcess* again = launch();
    ASSERT_TRUE(ended(again));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return mainWindows(running->processId()).size() == 2; }));
    EXPECT_EQ(mainWindows().size(), 2);

    // A running copy that cannot answer: the launch says so in French and
    // starts no second copy of its own.
    ::kill(pid_t(running->processId()), SIGSTOP);
    QProcess* blocked = launch();
    QStringList alert;
    EXPECT_TRUE(waitFor([&] { return !(alert = windowsNamed("^Lisorel est déjà ouvert$", blocked->processId())).isEmpty(); },
                        kWaitMs * 2));
    EXPECT_TRUE(mainWindows(blocked->processId()).isEmpty());
    if (!alert.isEmpty()) {
        xdotool({"windowactivate", "--sync", alert.front()});
        xdotool({"key", "Return"});
    }
    ASSERT_TRUE(ended(blocked));
    EXPECT_EQ(blocked->exitCode(), 1);
    ::kill(pid_t(running->processId()), SIGCONT);

    // A copy that died leaves nothing in the way of the next launch.
    running->kill();
    running->waitForFinished();
    QProcess* next = launch();
    EXPECT_TRUE(waitFor([&] { return mainWindows(next->processId()).size() == 1; }));
    EXPECT_EQ(next->state(), QProcess::Running);
}
