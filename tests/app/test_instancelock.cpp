/*
 * Checks how launches on one data folder settle on a single running copy: the first claim gets
 * First, a later one gets HandedOver and passes its files on, and a holder that does not answer
 * gives Unreachable. The fixture supplies temporary data and runtime folders and the locks on
 * them. RunningCopy keeps a lock on a thread of its own, so that it can answer while the test's
 * thread is busy in claim. One test uses a separate process as the first copy instead.
 */
#include "app/instancelock.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace lisorel;
using Claim = InstanceLock::Claim;
using namespace std::chrono_literals;

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    InstanceLockTest()
    {
        QDir().mkpath(data());
        QFile::link(data(), folder.file("lien-vers-donnees"));
    }
    QString data() const { return folder.file("donnees"); }
    QString runtime() const { return folder.file("runtime"); }
    std::unique_ptr<InstanceLock> lockFor(const QString& dataFolder) const
    {
        QDir().mkpath(runtime());
        return std::make_unique<InstanceLock>(dataFolder, runtime());
    }

    test::TempFolder folder;
};

// The running copy with its own event loop, as another process has.
class RunningCopy {
public:
    // Takes over the lock and claims on the new thread, whose event loop then serves later
    // launches. The blocking call returns once claim has ended, so claimed can be read as soon as
    // the constructor is done.
    explicit RunningCopy(std::unique_ptr<InstanceLock> lock) : m_lock(lock.release())
    {
        m_thread.start();
        m_lock->moveToThread(&m_thread);
        QObject::connect(
            m_lock, &InstanceLock::windowRequested, m_lock,
            [this](const QStringList& files) {
                // The direct connection runs this on the thread that emits the signal, hence the
                // mutex and the atomic counter. The files are added before the count goes up, so a
                // test that sees windows == 3 finds three entries in files().
                const QMutexLocker locker(&m_mutex);
                m_files.append(files);
                ++windows;
            },
            Qt::DirectConnection);
        QMetaObject::invokeMethod(m_lock, [this] { claimed = m_lock->claim(); }, Qt::BlockingQueuedConnection);
    }
    ~RunningCopy()
    {
        // The lock is deleted on the thread it lives on, while that thread's event loop still
        // runs. After quit() the blocking call would have no loop to serve it and would wait
        // forever; wait() is needed because a QThread must not be destroyed while running.
        QMetaObject::invokeMethod(m_lock, [this] { delete m_lock; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // The files each window asked for was given.
    QList<QStringList> files() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_files;
    }

    // Starts as something other than First, so a claim that never ran cannot pass for a success.
    Claim claimed = Claim::Unreachable;
    std::atomic<int> windows = 0;

private:
    mutable QMutex m_mutex;
    QList<QStringList> m_files;
    QThread m_thread;
    InstanceLock* m_lock;
};

} // namespace

TEST_F(InstanceLockTest, ALaterLaunchOnTheSameFolderHandsOverAndTheRunningCopyOpensAWindow)
{
    RunningCopy running(lockFor(data()));
    ASSERT_EQ(running.claimed, Claim::First);
    // The same folder under another name is the same folder.
    for (const QString& path : {data(), folder.file("lien-vers-donnees"), data() + "/"}) {
        EXPECT_EQ(lockFor(path)->claim(), Claim::HandedOver) << path.toStdString();
    }
    // The count changes on the other thread, possibly after claim has returned here, so it is
    // waited for. Three paths make three windows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.windows == 3; }, 10000));
    EXPECT_EQ(running.windows, 3);

    // Another data folder has its own running copy.
    QDir().mkpath(folder.file("autres"));
    EXPECT_EQ(lockFor(folder.file("autres"))->claim(), Claim::First);
}

TEST_F(InstanceLockTest, ACopyThatDoesNotAnswerIsUnreachableAndOneThatEndedLeavesNothingInTheWay)
{
    auto running = lockFor(data());
    ASSERT_EQ(running->claim(), Claim::First);
    // Its event loop does not run while this thread waits: it cannot answer.
    EXPECT_EQ(lockFor(data())->claim(300ms), Claim::Unreachable);
    // Sockets are listed only with the System filter. The name is read while the copy still holds
    // its lock, to put a leftover file in the same place below.
    const QStringList sockets = QDir(runtime()).entryList({"*.socket"}, QDir::System);
    ASSERT_EQ(sockets.size(), 1);

    // Whatever way a copy ends its lock goes with it; a socket file it left,
    // as one that was killed does, is replaced.
    running.reset();
    test::writeFile(runtime() + "/" + sockets.front(), "reste");
    RunningCopy next(lockFor(data()));
    EXPECT_EQ(next.claimed, Claim::First);
    EXPECT_EQ(lockFor(data())->claim(), Claim::HandedOver);
}

TEST_F(InstanceLockTest, TwoLaunchesOnAFolderNamedThroughALinkAreOneCopyBeforeAndAfterItExists)
{
    struct Case {
        const char* first;
        const char* later;
        bool made; // the first copy makes the folder before the later launch
    };
    // Both paths of each case lead to donnees/Lisorel. In the last one "neuf/.." cancels out and
    // the link leads to donnees, although no folder "neuf" is made here.
    const Case cases[] = {
        {"lien-vers-donnees/Lisorel", "donnees/Lisorel", true},
        {"donnees/Lisorel", "lien-vers-donnees/Lisorel", true},
        {"lien-vers-donnees/Lisorel", "donnees/Lisorel", false},
        {"lien-vers-donnees/neuf/../Lisorel/", "donnees/./Lisorel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.later);
        // Each case starts with no Lisorel folder and an empty runtime folder, so nothing left by
        // the case before can decide the result.
        QDir(data() + "/Lisorel").removeRecursively();
        QDir(runtime()).removeRecursively();
        QDir().mkpath(runtime());
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(LISOREL_INSTANCE_CLAIMER),
                    {folder.file(c.first), runtime(), c.made ? QStringLiteral("fait") : QStringLiteral("non")});
        // Waits for a whole line, as output may arrive in pieces. Once "premier" is read, the
        // first copy has made its claim and the later launch can be tried.
        while (!first.canReadLine())
            ASSERT_TRUE(first.waitForReadyRead(20000)) << "the first copy does not start";
        ASSERT_EQ(QString::fromUtf8(first.readLine()).trimmed(), "premier");
        EXPECT_EQ(QFileInfo::exists(data() + "/Lisorel"), c.made);

        EXPECT_EQ(lockFor(folder.file(c.later))->claim(), Claim::HandedOver);
        // Closing its input is the signal for the first copy to end, so it comes after the
        // hand-over, which needs that copy alive.
        first.closeWriteChannel();
        EXPECT_TRUE(first.waitForFinished(20000));
    }
}

TEST_F(InstanceLockTest, ALaterLaunchHandsOverItsFilesWhateverTheirNames)
{
    RunningCopy running(lockFor(data()));
    ASSERT_EQ(running.claimed, Claim::First);
    // The names hold spaces, a percent sign, a line break and accents, which a plain separator or
    // encoding could spoil. The long one takes over 6000 bytes in UTF-8, and the empty list still
    // has to open a window.
    const QList<QStringList> handed{
        {"/tmp/un.txt"},
        {"/tmp/deux mots.rtf", "/tmp/100 %.txt", "/tmp/ligne\ncoupée.txt", "/tmp/été/à.md"},
        {"/tmp/" + QString(3000, QChar(u'é'))},
        {},
    };
    for (const QStringList& files : handed)
        EXPECT_EQ(lockFor(data())->claim(files), Claim::HandedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.windows == int(handed.size()); }, 10000));
    EXPECT_EQ(running.files(), handed);

    // What is not one of ours opens nothing and is cut off.
    QLocalSocket stranger;
    stranger.connectToServer(QDir(runtime()).entryInfoList({"*.socket"}, QDir::System).value(0).filePath());
    ASSERT_TRUE(stranger.waitForConnected(10000));
    stranger.write("bonjour\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 10000));
    // Still four, one for each hand-over: the stranger's line added none.
    EXPECT_EQ(running.windows, int(handed.size()));
}
