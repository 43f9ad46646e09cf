/*
 * Keeps time as plain numbers and runs tasks from a map ordered by due time, then by a sequence
 * number that settles ties. advance() takes the earliest entry again and again, moving the clock
 * and its own time up to it before calling the task. Cancelling only marks an entry, which stays
 * in the map until its due time comes.
 */
#include "support/manualtime.h"

#include <cmath>

namespace lisorel {

ManualClock::ManualClock(double mediaTime, QDateTime now) : m_media(mediaTime), m_now(std::move(now)) {}

void ManualClock::advance(double seconds)
{
    m_media += seconds;
    // The wall clock moves in whole milliseconds: 0.0296 s adds 30 ms, while the media time keeps
    // the fraction.
    m_now = m_now.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

struct ManualScheduler::Entry final : detail::TimerControl {
    Scheduler::Task task;
    double interval = 0;
    bool repeat = false;
    bool active = true;
    void cancel() override
    {
        active = false;
        // Frees what the task captured now, not when the entry leaves the queue.
        task = nullptr;
    }
    bool isActive() const override { return active; }
};

ManualScheduler::ManualScheduler(ManualClock* clock)
    : m_clock(clock),
      m_queue(std::make_shared<std::multimap<std::pair<double, unsigned long long>, std::shared_ptr<Entry>>>())
{
}

ManualScheduler::~ManualScheduler() = default;

Timer ManualScheduler::add(double seconds, bool repeat, Task task)
{
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    entry->repeat = repeat;
    entry->interval = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    // A repeating task with no interval would spin forever.
    if (repeat && entry->interval <= 0)
        entry->interval = 1e-3;
    m_queue->emplace(std::make_pair(m_time + entry->interval, m_sequence++), entry);
    return Timer(entry);
}

Timer ManualScheduler::singleShot(double seconds, Task task) { return add(seconds, false, std::move(task)); }
Timer ManualScheduler::repeating(double seconds, Task task) { return add(seconds, true, std::move(task)); }

void ManualScheduler::advance(double seconds)
{
    const double end = m_time + std::max(0.0, seconds);
    // Small tolerance so that 0.1 + 0.3 reaches a task due at 0.4.
    const double eps = 1e-9;
    while (!m_queue->empty()) {
        auto it = m_queue->begin();
        if (it->first.first > end + eps)
            break;
        // Copies the key and the pointer, since the erase destroys the originals.
        auto [due, entry] = *it;
        m_queue->erase(it);
        if (!entry->active)
            continue;
        const double step = std::max(0.0, due.first - m_time);
        if (m_clock)
            m_clock->advance(step);
        m_time = std::max(m_time, due.first);
        // Queued again before the task runs, so a task that cancels its own timer also stops the
        // next round.
        if (entry->repeat)
            m_queue->emplace(std::make_pair(m_time + entry->interval, m_sequence++), entry);
        else
            entry->active = false;
        // Runs a copy: cancel() called from inside the task clears entry->task, which would
        // destroy the function while it runs.
        auto task = entry->task;
        if (task)
            task();
    }
    if (end > m_time) {
        if (m_clock)
            m_clock->advance(end - m_time);
        m_time = end;
    }
}

int ManualScheduler::pendingCount() const
{
    int n = 0;
    // Cancelled entries may still be queued, so the map's size would count too many.
    for (const auto& [key, entry] : *m_queue)
        n += entry->active ? 1 : 0;
    return n;
}

double ManualScheduler::nextDueIn() const
{
    for (const auto& [key, entry] : *m_queue)
        if (entry->active)
            return key.first - m_time;
    return -1;
}

} // namespace lisorel
