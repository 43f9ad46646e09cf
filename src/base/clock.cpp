/*
 * Intervals come from steady_clock, which clock changes do not move, and dates from the system's
 * UTC time.
 */
#include "base/clock.h"

#include <chrono>

namespace lisorel {

double SystemClock::mediaTime() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

} // namespace lisorel
