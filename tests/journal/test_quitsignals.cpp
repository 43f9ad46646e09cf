#include "base/unixsignals.h"
#include "journal/sessionjournal.h"
#include "support/manualtime.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace lisorel;

namespace {

// Runs the application's event loop until something quits it; 2 when the watchdog had to.
int runUntilQuit()
{
    QObject context;
    QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(2); });
    return QCoreApplication::exec();
}

} // namespace

class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, QuitsThroughTheEventLoopSoTheJournalSnapshotIsWritten)
{
    test::TempFolder folder;
    ManualClock clock;
    ManualScheduler scheduler(&clock);
    SessionJournal journal({}, Services{clock, scheduler, Defaults::shared()}, folder.path());
    journal.log(QStringLiteral("heard"), {QStringLiteral("il était une fois")});

    installQuitOnTerminationSignals();
    installQuitOnTerminationSignals(); // a second call changes nothing
    const int signal = GetParam();
    QTimer::singleShot(0, [signal] { ::raise(signal); });
    EXPECT_EQ(runUntilQuit(), 0);

    const QByteArray snapshot = test::readFile(folder.file(journal.name() + QStringLiteral(".encours")));
    EXPECT_EQ(QJsonDocument::fromJson(snapshot).object().value(QStringLiteral("events")).toArray().size(), 1);

    // The application can run again and quit again on the next signal.
    QTimer::singleShot(0, [signal] { ::raise(signal); });
    EXPECT_EQ(runUntilQuit(), 0);
}

INSTANTIATE_TEST_SUITE_P(TermIntAndHup, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(QuitSignalDeathTest, SecondSignalWhileQuittingEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installQuitOnTerminationSignals();
            ::raise(SIGTERM); // asks for a quit; no event loop runs to finish it
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
