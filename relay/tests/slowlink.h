#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace lisorel::relay::test {

// A TCP link on 127.0.0.1 to another local port that passes every byte on only
// `latency` after it came, both ways: a Redis that one instance reaches late.
class SlowLink {
 public:
  SlowLink(std::uint16_t target, std::chrono::milliseconds latency);
  ~SlowLink();
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;

  std::uint16_t port() const;
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

} // namespace lisorel::relay::test
