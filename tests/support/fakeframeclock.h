#pragma once

#include "engine/frameclock.h"

namespace lisorel {

// A frame clock that ticks only when a test calls fire(now).
class FakeFrameClock final : public FrameClock {
public:
    void start(Callback callback) override;
    void stop() override;

    // Delivers one frame at media time `now`; does nothing while stopped.
    void fire(double now);
    bool isRunning() const { return m_delivery.isActive(); }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }

private:
    FrameDelivery m_delivery;
    int m_starts = 0;
    int m_stops = 0;
};

} // namespace lisorel
