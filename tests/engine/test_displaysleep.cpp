/*
 * Checks that reading windows keep the display awake through the desktop's D-Bus screen saver
 * service, and give that up properly. The fixture starts a private bus daemon and opens two
 * connections to it, one for a fake service and one for the inhibitor under test. A test publishes
 * the fake, creates holds, and waits on the event loop, because requests and answers travel
 * asynchronously. It then compares the fake's log of calls and outstanding cookies with the
 * inhibitor's own state.
 */
#include "engine/displaysleep.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lisorel;

namespace {

// The desktop's screen saver, played by the test on its own bus connection.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Call {
        QString method;
        QString application;
        QString reason;
        uint cookie;
    };
    // The full history in order of arrival, while `active` keeps just the cookies not yet given
    // back.
    std::vector<Call> calls;
    int inhibited() const { return int(active.size()); }
    std::vector<uint> active;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        // The first cookie is 42, the next 43, so a cookie given back can be matched to the
        // request that received it.
        const uint cookie = ++m_next;
        calls.push_back({QStringLiteral("Inhibit"), application, reason, cookie});
        active.push_back(cookie);
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        // Logged before the erase, so a call with an unknown cookie still shows in the history
        // although it changes nothing in `active`.
        calls.push_back({QStringLiteral("UnInhibit"), {}, {}, cookie});
        std::erase(active, cookie);
    }

private:
    uint m_next = 41;
};

// Each test gets a bus of its own: other test processes running at the same time
// also start engines, and their Inhibit calls must never reach this fake.
class DisplaySleepTest : public ::testing::Test {
protected:
    // Skipping or failing here leaves the connections unset, and TearDown still runs, which is why
    // it tests `m_bus` first.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon on this machine";
        // With --nofork the daemon stays in the process QProcess started, so TearDown's terminate
        // reaches it. --print-address makes it write the bus address to standard output, which is
        // read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // Waits for a complete line, since a partial read would give a cut address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Two separately named connections, so that calls pass through the daemon as they would
        // between two programs.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, kSaverName));
        ASSERT_TRUE(m_bus->isConnected());
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, kClientName));
        ASSERT_TRUE(m_client->isConnected());
    }
    void TearDown() override
    {
        if (m_bus) {
            m_bus->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
            for (const QString& path : m_paths)
                m_bus->unregisterObject(path);
        }
        // The connection objects go before the disconnects by name, because Qt keeps a connection
        // open while an object still refers to it. The names must be freed too: connectToBus with
        // a name in use returns the existing connection, which would tie the next test to this
        // test's daemon.
        m_bus.reset();
        m_client.reset();
        QDBusConnection::disconnectFromBus(kSaverName);
        QDBusConnection::disconnectFromBus(kClientName);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // The connection the code under test uses.
    QDBusConnection client() const { return *m_client; }

    // Puts the fake on the bus at `path`. The object comes before the service name, so a client
    // that can see the service also finds the object. An ASSERT failing here ends this helper, not
    // the calling test.
    void publish(const QString& path)
    {
        ASSERT_TRUE(m_bus->registerObject(path, &saver, QDBusConnection::ExportAllSlots));
        m_paths.push_back(path);
        ASSERT_TRUE(m_bus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    // True once no request is pending, whether it succeeded or failed; false after five seconds.
    static bool settled(DisplaySleepInhibitor& inhibitor)
    {
        return QTest::qWaitFor([&] { return !inhibitor.isRequesting(); }, 5000);
    }

    FakeScreenSaver saver;

private:
    inline static const QString kSaverName = QStringLiteral("fake-screensaver");
    inline static const QString kClientName = QStringLiteral("lisorel-client");
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<QDBusConnection> m_client;
    std::vector<QString> m_paths;
};

} // namespace

TEST_F(DisplaySleepTest, TwoReadingWindowsHoldOneAssertionUntilTheLastCloses)
{
    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    // Declared before the holds in these tests, so it is destroyed after them and their references
    // to it stay valid.
    DisplaySleepInhibitor inhibitor(client());

    auto first = std::make_unique<DisplayAwakeHold>(inhibitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    auto second = std::make_unique<DisplayAwakeHold>(inhibitor);
    EXPECT_EQ(inhibitor.holders(), 2);
    ASSERT_EQ(saver.calls.size(), 1u) << "one assertion, whatever the number of windows";
    EXPECT_EQ(saver.calls[0].application, QStringLiteral("Lisorel"));
    EXPECT_EQ(saver.calls[0].reason, QStringLiteral("Lecture du lisorel"));

    first.reset(); // one window closes: the other still reads
    // Runs the event loop for a moment so that a mistaken UnInhibit would have time to reach the
    // fake.
    QTest::qWait(50);
    EXPECT_EQ(saver.inhibited(), 1);
    EXPECT_TRUE(inhibitor.isInhibiting());

    second.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibited() == 0; }, 5000));
    EXPECT_EQ(saver.calls.back().method, QStringLiteral("UnInhibit"));
    EXPECT_EQ(saver.calls.back().cookie, saver.calls[0].cookie);
    EXPECT_FALSE(inhibitor.isInhibiting());

    // A later start takes a new assertion.
    DisplayAwakeHold again(inhibitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibited() == 1; }, 5000));
    // Inhibit, UnInhibit and the new Inhibit make three.
    EXPECT_EQ(saver.calls.size(), 3u);
}

TEST_F(DisplaySleepTest, ReleaseBeforeTheAnswerStillHandsTheCookieBack)
{
    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    // The hold below is created and dropped with no event loop in between, so the answer with the
    // cookie arrives when nobody wants it any more. The inhibitor must then return it, making two
    // calls.
    DisplaySleepInhibitor inhibitor(client());
    { DisplayAwakeHold brief(inhibitor); }
    EXPECT_EQ(inhibitor.holders(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.calls.size() == 2; }, 5000));
    EXPECT_EQ(saver.calls[1].method, QStringLiteral("UnInhibit"));
    EXPECT_EQ(saver.inhibited(), 0);
    EXPECT_FALSE(inhibitor.isInhibiting());
}

TEST_F(DisplaySleepTest, FallsBackToTheShortObjectPath)
{
    // The service exists but has no object at the longer path, so success here has to come from a
    // second attempt at this one.
    publish(QStringLiteral("/ScreenSaver"));
    DisplaySleepInhibitor inhibitor(client());
    DisplayAwakeHold hold(inhibitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    EXPECT_EQ(saver.inhibited(), 1);
    hold.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibited() == 0; }, 5000));
}

TEST_F(DisplaySleepTest, NoScreenSaverServiceIsSilentAndTheNextHolderTriesAgain)
{
    DisplaySleepInhibitor inhibitor(client());
    DisplayAwakeHold first(inhibitor);
    // The first attempt must have failed before the service appears; otherwise it might succeed
    // late and hide whether the second holder asks again.
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_FALSE(inhibitor.isInhibiting());

    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    DisplayAwakeHold second(inhibitor); // another window starts reading
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    EXPECT_EQ(saver.inhibited(), 1);
}

TEST(DisplaySleep, WithoutABusHoldsAreCountedAndNothingHappens)
{
    // An unknown connection name gives a disconnected QDBusConnection. This test uses no fixture,
    // so it runs without a dbus-daemon too.
    DisplaySleepInhibitor inhibitor(QDBusConnection(QStringLiteral("no-such-connection")));
    DisplayAwakeHold a(inhibitor);
    DisplayAwakeHold b(inhibitor);
    DisplayAwakeHold moved(std::move(b));
    EXPECT_FALSE(b.isHeld());
    // Moving passes the count along: `b` is empty, while `a` and `moved` count one each.
    EXPECT_EQ(inhibitor.holders(), 2);
    EXPECT_FALSE(inhibitor.isRequesting());
    EXPECT_FALSE(inhibitor.isInhibiting());
    moved = std::move(a); // gives back what `moved` held
    EXPECT_EQ(inhibitor.holders(), 1);
    moved.reset();
    // The second reset must do nothing, or the count would fall below zero.
    moved.reset();
    EXPECT_EQ(inhibitor.holders(), 0);
}

#include "test_displaysleep.moc"
