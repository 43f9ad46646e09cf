#include "engine/displaysleep.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
    std::vector<Call> calls;
    int inhibited() const { return int(active.size()); }
    std::vector<uint> active;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        const uint cookie = ++m_next;
        calls.push_back({QStringLiteral("Inhibit"), application, reason, cookie});
        active.push_back(cookie);
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        calls.push_back({QStringLiteral("UnInhibit"), {}, {}, cookie});
        std::erase(active, cookie);
    }

private:
    uint m_next = 41;
};

class DisplaySleepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver")));
        ASSERT_TRUE(m_bus->isConnected());
    }
    void TearDown() override
    {
        if (!m_bus)
            return;
        m_bus->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        for (const QString& path : m_paths)
            m_bus->unregisterObject(path);
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    void publish(const QString& path)
    {
        ASSERT_TRUE(m_bus->registerObject(path, &saver, QDBusConnection::ExportAllSlots));
        m_paths.push_back(path);
        ASSERT_TRUE(m_bus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    static bool settled(DisplaySleepInhibitor& inhibitor)
    {
        return QTest::qWaitFor([&] { return !inhibitor.isRequesting(); }, 5000);
    }

    FakeScreenSaver saver;

private:
    std::unique_ptr<QDBusConnection> m_bus;
    std::vector<QString> m_paths;
};

} // namespace

TEST_F(DisplaySleepTest, TwoReadingWindowsHoldOneAssertionUntilTheLastCloses)
{
    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    DisplaySleepInhibitor inhibitor;

    auto first = std::make_unique<DisplayAwakeHold>(inhibitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    auto second = std::make_unique<DisplayAwakeHold>(inhibitor);
    EXPECT_EQ(inhibitor.holders(), 2);
    ASSERT_EQ(saver.calls.size(), 1u) << "one assertion, whatever the number of windows";
    EXPECT_EQ(saver.calls[0].application, QStringLiteral("Lisorel"));
    EXPECT_EQ(saver.calls[0].reason, QStringLiteral("Lecture du lisorel"));

    first.reset(); // one window closes: the other still reads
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
    EXPECT_EQ(saver.calls.size(), 3u);
}

TEST_F(DisplaySleepTest, ReleaseBeforeTheAnswerStillHandsTheCookieBack)
{
    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    DisplaySleepInhibitor inhibitor;
    { DisplayAwakeHold brief(inhibitor); }
    EXPECT_EQ(inhibitor.holders(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.calls.size() == 2; }, 5000));
    EXPECT_EQ(saver.calls[1].method, QStringLiteral("UnInhibit"));
    EXPECT_EQ(saver.inhibited(), 0);
    EXPECT_FALSE(inhibitor.isInhibiting());
}

TEST_F(DisplaySleepTest, FallsBackToTheShortObjectPath)
{
    publish(QStringLiteral("/ScreenSaver"));
    DisplaySleepInhibitor inhibitor;
    DisplayAwakeHold hold(inhibitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    EXPECT_EQ(saver.inhibited(), 1);
    hold.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibited() == 0; }, 5000));
}

TEST_F(DisplaySleepTest, NoScreenSaverServiceIsSilentAndTheNextHolderTriesAgain)
{
    DisplaySleepInhibitor inhibitor;
    DisplayAwakeHold first(inhibitor);
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_FALSE(inhibitor.isInhibiting());

    publish(QStringLiteral("/org/freedesktop/ScreenSaver"));
    DisplayAwakeHold second(inhibitor); // another window starts reading
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isInhibiting(); }, 5000));
    EXPECT_EQ(saver.inhibited(), 1);
}

TEST(DisplaySleep, WithoutABusHoldsAreCountedAndNothingHappens)
{
    DisplaySleepInhibitor inhibitor(QDBusConnection(QStringLiteral("no-such-connection")));
    DisplayAwakeHold a(inhibitor);
    DisplayAwakeHold b(inhibitor);
    DisplayAwakeHold moved(std::move(b));
    EXPECT_FALSE(b.isHeld());
    EXPECT_EQ(inhibitor.holders(), 2);
    EXPECT_FALSE(inhibitor.isRequesting());
    EXPECT_FALSE(inhibitor.isInhibiting());
    moved = std::move(a); // gives back what `moved` held
    EXPECT_EQ(inhibitor.holders(), 1);
    moved.reset();
    moved.reset();
    EXPECT_EQ(inhibitor.holders(), 0);
}

#include "test_displaysleep.moc"
