/*
 * Reads wall time since the Unix epoch and steady time, both in whole milliseconds; steady values
 * serve only for differences.
 */
#include "clock.h"

#include <chrono>

namespace lisorel::relay {

std::int64_t SystemClock::unixMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::steadyMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace lisorel::relay
