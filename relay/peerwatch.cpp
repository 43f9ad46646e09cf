/*
 * Walks the peers once per check and records each verdict as it is given, so one silence yields at
 * most one ping and one drop.
 */
#include "peerwatch.h"

namespace lisorel::relay {

PeerWatch::Due PeerWatch::check(std::int64_t nowMs) {
  Due due;
  for (auto& [connection, peer] : peers_) {
    const std::int64_t quiet = nowMs - peer.lastHeard;
    if (quiet >= timeoutMs_) {
      due.drop.push_back(connection);
    } else if (quiet >= timeoutMs_ / 2 && !peer.pinged) {
      peer.pinged = true;
      due.ping.push_back(connection);
    }
  }
  // Erased after the walk, since erasing inside the range-for would invalidate its iterator.
  for (const auto connection : due.drop) peers_.erase(connection);
  return due;
}

} // namespace lisorel::relay
