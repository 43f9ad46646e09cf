#pragma once

#include "base/scheduler.h"

namespace lisorel {

// The real main queue: QTimer on the thread that schedules (the main thread).
class QtScheduler final : public Scheduler {
public:
    [[nodiscard]] Timer singleShot(double seconds, Task task) override;
    [[nodiscard]] Timer repeating(double seconds, Task task) override;
    static QtScheduler& shared();
};

} // namespace lisorel
