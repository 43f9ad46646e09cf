#pragma once

#include <functional>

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

} // namespace lisorel
