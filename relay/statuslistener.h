#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "options.h"

namespace lisorel::relay {

// What the relay says of itself to a probe.
struct StatusAnswer {
  bool healthy = true; // false: 503
  std::string json;
};

// A second, local-only HTTP listener for health probes and monitoring: GET or
// HEAD "/sante" gets the relay's state, anything else 404. It reads nothing but
// the request's head, and answers a few connections at a time.
class StatusListener {
 public:
  StatusListener(boost::asio::io_context& io, std::function<StatusAnswer()> answer);
  ~StatusListener();
  StatusListener(const StatusListener&) = delete;
  StatusListener& operator=(const StatusListener&) = delete;

  // Throws SettingError for an address that is not a loopback one,
  // std::runtime_error when it cannot listen; both in French.
  void start(const Endpoint& at);
  std::uint16_t port() const;
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

} // namespace lisorel::relay
