#pragma once

#include <functional>
#include <memory>

namespace lisorel {

// A display-synchronised beat. Each frame reaches the callback on the main
// thread as (seconds since the previous frame, current media time); the first
// frame after a start has dt = 0. Frames that arrive after stop do nothing.
class FrameClock {
public:
    using Callback = std::function<void(double dt, double now)>;
    virtual ~FrameClock() = default;
    virtual void start(Callback callback) = 0;
    virtual void stop() = 0;
};

// What every frame clock does with a frame: dt against the previous one, and the
// callback if one is set. dt is not limited here; the frame loop limits it.
class FrameDelivery {
public:
    void reset(FrameClock::Callback callback)
    {
        m_callback = callback ? std::make_shared<const FrameClock::Callback>(std::move(callback)) : nullptr;
        m_hasPrevious = false;
    }
    void clear()
    {
        m_callback = nullptr;
        m_hasPrevious = false;
    }
    bool isActive() const { return bool(m_callback); }

    // The callback may stop or restart the clock, or destroy it: it runs on a
    // shared reference (no allocation per frame), and nothing of this object is
    // touched after it returns.
    void deliver(double now)
    {
        if (!m_callback)
            return;
        const double dt = m_hasPrevious ? now - m_previous : 0.0;
        m_previous = now;
        m_hasPrevious = true;
        const std::shared_ptr<const FrameClock::Callback> callback = m_callback;
        (*callback)(dt, now);
    }

private:
    std::shared_ptr<const FrameClock::Callback> m_callback;
    double m_previous = 0;
    bool m_hasPrevious = false;
};

} // namespace lisorel
