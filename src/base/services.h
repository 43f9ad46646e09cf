#pragma once

#include "base/clock.h"
#include "base/defaults.h"
#include "base/scheduler.h"

namespace lisorel {

// What every model runs on: where it reads the time, the main queue it
// schedules on and the user-defaults store. Handed first to constructors
// (parent last); tests hand the manual versions (tests/support/testservices.h).
struct Services {
    Clock& clock;
    Scheduler& scheduler;
    Defaults& defaults;

    // The process's real ones: the system clock, the Qt main queue and the
    // shared defaults store.
    static Services process();
};

} // namespace lisorel
