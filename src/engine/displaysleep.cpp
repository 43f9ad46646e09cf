/*
 * Turns a count of holders into a single Inhibit cookie from the screen-saver service. The first
 * acquire() sends an asynchronous request; its answer reaches onInhibitReply(), which stores the
 * cookie, and unInhibit() hands it back once the count is 0. The Idle, Requesting and Held states
 * keep a second request from starting meanwhile. DisplayAwakeHold pairs each acquire() with one
 * release().
 */
#include "engine/displaysleep.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <array>

namespace lisorel {

namespace {
// Desktops publish the service under one of these two object paths.
const std::array<QString, 2> kPaths{QStringLiteral("/org/freedesktop/ScreenSaver"),
                                    QStringLiteral("/ScreenSaver")};
// A screen saver that does not answer must not keep the reading waiting.
constexpr int kCallTimeoutMs = 5000;
} // namespace

DisplaySleepInhibitor::DisplaySleepInhibitor(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

DisplaySleepInhibitor::~DisplaySleepInhibitor()
{
    if (m_state == State::Held)
        unInhibit();
}

void DisplaySleepInhibitor::acquire()
{
    ++m_holders;
    // While Requesting or Held, a further holder shares the same request or cookie.
    if (m_state == State::Idle)
        request(0);
}

void DisplaySleepInhibitor::release()
{
    if (m_holders == 0)
        return;
    --m_holders;
    // A request still in flight is answered with UnInhibit when its cookie arrives.
    if (m_holders == 0 && m_state == State::Held)
        unInhibit();
}

void DisplaySleepInhibitor::request(int pathIndex)
{
    // Without a bus the holders are still counted, and the Idle state lets the next acquire() try
    // again.
    if (!m_connection.isConnected()) {
        setState(State::Idle);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), kPaths[pathIndex],
                                                          QLatin1String(kInterface), QStringLiteral("Inhibit"));
    message << QString::fromLatin1(kApplicationName) << QString::fromUtf8(kReason);
    setState(State::Requesting);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, pathIndex](QDBusPendingCallWatcher* call) {
        // Deleted later because the watcher is still emitting this very signal.
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (!reply.isError()) {
            onInhibitReply(pathIndex, true, reply.value());
            return;
        }
        // The other object path is worth a try only when a service answered at all.
        const bool serviceMissing = reply.error().type() == QDBusError::ServiceUnknown
            || reply.error().type() == QDBusError::NoReply || reply.error().type() == QDBusError::Timeout;
        // An unknown-object error on path 0 tries path 1; on path 1 the test 2 < 2 fails and the
        // request ends. The state stays Requesting between the two tries.
        if (!serviceMissing && pathIndex + 1 < int(kPaths.size()))
            request(pathIndex + 1);
        else
            onInhibitReply(pathIndex, false, 0);
    });
}

void DisplaySleepInhibitor::onInhibitReply(int pathIndex, bool ok, uint cookie)
{
    if (!ok) {
        setState(State::Idle);
        return;
    }
    m_cookie = cookie;
    // The cookie has to go back to the object that gave it.
    m_path = kPaths[pathIndex];
    setState(State::Held);
    // Everyone let go while the call was in flight: the cookie is returned at once, and listeners
    // see true followed by false.
    if (m_holders == 0)
        unInhibit();
}

void DisplaySleepInhibitor::unInhibit()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), m_path,
                                                          QLatin1String(kInterface), QStringLiteral("UnInhibit"));
    message << m_cookie;
    // Sent without waiting for an answer, so letting go never blocks.
    m_connection.send(message);
    setState(State::Idle);
}

void DisplaySleepInhibitor::setState(State state)
{
    const bool wasHeld = m_state == State::Held;
    m_state = state;
    // Only entering or leaving Held is signalled; Idle to Requesting is silent. The state is
    // stored first, so isInhibiting() agrees with the signal.
    if (wasHeld != (state == State::Held))
        emit inhibitingChanged(state == State::Held);
}

DisplaySleepInhibitor& DisplaySleepInhibitor::shared()
{
    // Kept until the process ends; the service drops our cookie when the bus connection closes.
    static auto* inhibitor = new DisplaySleepInhibitor();
    return *inhibitor;
}

DisplayAwakeHold::DisplayAwakeHold(DisplaySleepInhibitor& inhibitor)
    : m_inhibitor(&inhibitor)
{
    m_inhibitor->acquire();
}

DisplayAwakeHold& DisplayAwakeHold::operator=(DisplayAwakeHold&& other) noexcept
{
    // Assigned to itself, the hold would otherwise be released and lost. When both sides hold the
    // same inhibitor, the count falls from 2 to 1 and the display stays awake throughout.
    if (this != &other) {
        reset();
        m_inhibitor = other.m_inhibitor;
        other.m_inhibitor = nullptr;
    }
    return *this;
}

void DisplayAwakeHold::reset()
{
    if (m_inhibitor)
        m_inhibitor->release();
    // Makes a second reset(), such as the destructor's, do nothing.
    m_inhibitor = nullptr;
}

DisplayAwakeHold keepDisplayAwake() { return DisplayAwakeHold(DisplaySleepInhibitor::shared()); }

} // namespace lisorel
