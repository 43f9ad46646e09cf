#pragma once

#include "base/defaults.h"
#include "base/services.h"
#include "support/manualtime.h"

namespace lisorel::test {

// The manual clock and main queue with in-memory defaults, for tests and
// benchmarks: time moves only when the test advances `scheduler`.
struct TestServices {
    ManualClock clock;
    ManualScheduler scheduler{&clock};
    MemoryDefaults defaults;

    Services services() { return Services{clock, scheduler, defaults}; }
    operator Services() { return services(); }
};

} // namespace lisorel::test
