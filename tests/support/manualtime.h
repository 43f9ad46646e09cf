#pragma once

#include "base/clock.h"
#include "base/scheduler.h"

#include <map>
#include <memory>

namespace lisorel {

// A clock that tests set and advance by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double mediaTime = 1000.0,
                         QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    double mediaTime() const override { return m_media; }
    QDateTime now() const override { return m_now; }

    void setMediaTime(double seconds) { m_media = seconds; }
    void setNow(const QDateTime& now) { m_now = now; }
    // Moves both the media time and the wall clock forward.
    void advance(double seconds);

private:
    double m_media;
    QDateTime m_now;
};

// A main queue whose time only moves when a test says so. Tasks due at the same
// instant run in the order they were scheduled.
class ManualScheduler final : public Scheduler {
public:
    // When a clock is given, advancing the scheduler advances it too.
    explicit ManualScheduler(ManualClock* clock = nullptr);
    ~ManualScheduler() override;

    [[nodiscard]] Timer singleShot(double seconds, Task task) override;
    [[nodiscard]] Timer repeating(double seconds, Task task) override;

    // Moves time forward by `seconds`, running every task that falls due on the way
    // (including tasks scheduled by tasks), each with the clock set to its due time.
    void advance(double seconds);
    // Runs what is due now (delay 0 tasks).
    void runDue() { advance(0); }
    double elapsed() const { return m_time; }
    // Number of armed tasks.
    int pendingCount() const;
    // Seconds until the next armed task, or a negative value when none is armed.
    double nextDueIn() const;

    struct Entry;

private:
    Timer add(double seconds, bool repeat, Task task);

    ManualClock* m_clock;
    double m_time = 0;
    unsigned long long m_sequence = 0;
    std::shared_ptr<std::multimap<std::pair<double, unsigned long long>, std::shared_ptr<Entry>>> m_queue;
};

} // namespace lisorel
