#pragma once

#include <QDateTime>

namespace lisorel {

// Where a model reads the time. Engine time (frames, speech, holds) is the
// process's monotonic media time; calendar dates only serve records and names.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin; never goes back.
    virtual double mediaTime() const = 0;
    // Wall-clock date and time (UTC inside, shown in local time by views).
    virtual QDateTime now() const = 0;
};

// The process's real clock.
class SystemClock final : public Clock {
public:
    double mediaTime() const override;
    QDateTime now() const override;
    static SystemClock& shared();
};

} // namespace lisorel
