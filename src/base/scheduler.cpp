/*
 * Backs Timer handles with QTimer: QtScheduler wraps each task in a QtTimerControl, which holds
 * the timer and the task until cancel() or its destructor releases both. Timeouts need a running
 * event loop in the thread that schedules.
 */
#include "base/scheduler.h"
#include "base/qtscheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace lisorel {

namespace {

class QtTimerControl final : public detail::TimerControl {
public:
    QtTimerControl(double seconds, bool repeat, Scheduler::Task task)
        : m_task(std::move(task)), m_repeat(repeat)
    {
        m_timer = new QTimer();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeat);
        // Negative and non-finite delays become 0 ms, and long ones stop at 2.0e9 ms (about 23
        // days) so that the int cannot overflow: 0.25 s gives 250, 1e7 s gives 2.0e9.
        const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
        m_timer->setInterval(int(std::min(ms, 2.0e9)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
            if (!m_repeat)
                m_active = false;
            // Keep the task alive while it runs: it may cancel its own handle.
            auto task = m_task;
            // Nothing after this call may touch the object, which the task can have destroyed.
            if (task)
                task();
        });
        m_timer->start();
    }
    ~QtTimerControl() override { cancel(); }

    void cancel() override
    {
        m_active = false;
        if (m_timer) {
            m_timer->stop();
            // Not a plain delete: the task may cancel from inside this timer's own timeout signal.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        m_task = nullptr;
    }
    bool isActive() const override { return m_active; }

private:
    Scheduler::Task m_task;
    QTimer* m_timer = nullptr;
    bool m_repeat;
    bool m_active = true;
};

} // namespace

Timer QtScheduler::singleShot(double seconds, Task task)
{
    return Timer(std::make_shared<QtTimerControl>(seconds, false, std::move(task)));
}

Timer QtScheduler::repeating(double seconds, Task task)
{
    return Timer(std::make_shared<QtTimerControl>(seconds, true, std::move(task)));
}

QtScheduler& QtScheduler::shared()
{
    static QtScheduler scheduler;
    return scheduler;
}

} // namespace lisorel
