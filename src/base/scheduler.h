#pragma once

#include <functional>
#include <memory>

namespace lisorel {

namespace detail {
struct TimerControl {
    virtual ~TimerControl() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
} // namespace detail

// Handle of a scheduled task. Destroying or reassigning it cancels the task,
// so a member `Timer` can never fire into a destroyed owner.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerControl> control) : m_control(std::move(control)) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept : m_control(std::move(other.m_control)) {}
    Timer& operator=(Timer&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_control = std::move(other.m_control);
        }
        return *this;
    }
    ~Timer() { cancel(); }

    void cancel()
    {
        if (m_control)
            m_control->cancel();
        m_control.reset();
    }
    // True while a one-shot task has not run yet, or a repeating one is armed.
    bool isActive() const { return m_control && m_control->isActive(); }

private:
    std::shared_ptr<detail::TimerControl> m_control;
};

// The main queue: every task runs on the main thread, after the given delay.
class Scheduler {
public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;

    // Runs task once, `seconds` from now (0: at the next turn of the queue).
    [[nodiscard]] virtual Timer singleShot(double seconds, Task task) = 0;
    // Runs task every `seconds` until the handle is cancelled.
    [[nodiscard]] virtual Timer repeating(double seconds, Task task) = 0;
};

// A pending one-shot task where a new one replaces its predecessor
// (debounced saves, toasts, peeks).
class WorkItem {
public:
    void schedule(Scheduler& scheduler, double seconds, Scheduler::Task task)
    {
        m_timer = scheduler.singleShot(seconds, std::move(task));
    }
    void cancel() { m_timer.cancel(); }
    bool isPending() const { return m_timer.isActive(); }

private:
    Timer m_timer;
};

} // namespace lisorel
