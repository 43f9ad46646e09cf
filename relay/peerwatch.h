#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "rooms.h"

namespace lisorel::relay {

// Which peers have gone quiet: pinged after half the time-out without a word from
// them, dropped after the whole of it. Any frame, a pong included, counts.
class PeerWatch {
 public:
  explicit PeerWatch(std::int64_t timeoutMs) : timeoutMs_(timeoutMs) {}

  // How often `check` is to run.
  std::int64_t periodMs() const { return std::max<std::int64_t>(timeoutMs_ / 4, 10); }

  void heard(ConnectionId connection, std::int64_t nowMs) {
    auto& peer = peers_[connection];
    peer.lastHeard = nowMs;
    peer.pinged = false;
  }
  void forget(ConnectionId connection) { peers_.erase(connection); }

  struct Due {
    std::vector<ConnectionId> ping, drop;
  };
  Due check(std::int64_t nowMs);

 private:
  struct Peer {
    std::int64_t lastHeard = 0;
    bool pinged = false;
  };
  std::int64_t timeoutMs_;
  std::unordered_map<ConnectionId, Peer> peers_;
};

} // namespace lisorel::relay
