/*
 * Counts starts and stops, and leaves keeping and calling the callback to its FrameDelivery
 * member.
 */
#include "support/fakeframeclock.h"

namespace lisorel {

void FakeFrameClock::start(Callback callback)
{
    ++m_starts;
    m_delivery.reset(std::move(callback));
}

void FakeFrameClock::stop()
{
    ++m_stops;
    m_delivery.clear();
}

void FakeFrameClock::fire(double now) { m_delivery.deliver(now); }

} // namespace lisorel
