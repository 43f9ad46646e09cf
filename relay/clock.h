#pragma once

#include <cstdint>

namespace lisorel::relay {

// The relay's time, injected so that lock-outs, room lifetimes and ping
// time-outs are tested without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in Unix milliseconds, as the protocol's "serverTime" and "t".
  virtual std::int64_t unixMs() const = 0;
  // A clock that never goes back, in milliseconds, for durations.
  virtual std::int64_t steadyMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t unixMs() const override;
  std::int64_t steadyMs() const override;
};

// Moved by hand in tests and tools.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unixMs = 1'700'000'000'000) : unix_(unixMs) {}
  std::int64_t unixMs() const override { return unix_; }
  std::int64_t steadyMs() const override { return steady_; }
  void advance(std::int64_t ms) {
    unix_ += ms;
    steady_ += ms;
  }

 private:
  std::int64_t unix_;
  std::int64_t steady_ = 0;
};

} // namespace lisorel::relay
