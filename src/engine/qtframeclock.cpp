#include "engine/qtframeclock.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>

namespace lisorel {

QtFrameClock::QtFrameClock(QWindow* window, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtFrameClock::onTimer);
    updatePeriod();
}

QtFrameClock::~QtFrameClock() { stop(); }

double QtFrameClock::periodForRate(double rate)
{
    if (!std::isfinite(rate) || rate < 10.0 || rate > 1000.0)
        rate = kFallbackRate;
    return 1.0 / rate;
}

void QtFrameClock::updatePeriod()
{
    QScreen* screen = m_window ? m_window->screen() : nullptr;
    if (!screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        screen = QGuiApplication::primaryScreen();
    // Read at every frame: the window may have moved to a screen of another rate.
    m_period = periodForRate(screen ? screen->refreshRate() : 0.0);
}

void QtFrameClock::start(Callback callback)
{
    ++m_generation;
    m_delivery.reset(std::move(callback));
    updatePeriod();
    // The first frame comes at the next turn of the event loop, then on a grid.
    m_nextDeadline = m_clock.mediaTime();
    m_timer.start(0);
}

void QtFrameClock::stop()
{
    ++m_generation;
    m_timer.stop();
    m_delivery.clear();
}

void QtFrameClock::armNext()
{
    updatePeriod();
    const double now = m_clock.mediaTime();
    m_nextDeadline += m_period;
    // After a stall (a long frame, a busy main thread) start a new grid instead of
    // firing a burst of late frames.
    if (m_nextDeadline < now - m_period)
        m_nextDeadline = now + m_period;
    const double delay = std::max(0.0, m_nextDeadline - now);
    m_timer.start(std::chrono::milliseconds(std::lround(delay * 1000.0)));
}

void QtFrameClock::onTimer()
{
    const unsigned generation = m_generation;
    QPointer<QtFrameClock> self(this);
    m_delivery.deliver(m_clock.mediaTime());
    // The callback may have stopped, restarted or destroyed this clock.
    if (!self || generation != m_generation || !m_delivery.isActive())
        return;
    armNext();
}

} // namespace lisorel
