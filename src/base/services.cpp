/*
 * Gathers the shared clock, scheduler and defaults store into one bundle of references.
 */
#include "base/services.h"

#include "base/qtscheduler.h"

namespace lisorel {

Services Services::process()
{
    return Services{SystemClock::shared(), QtScheduler::shared(), Defaults::shared()};
}

} // namespace lisorel
