#pragma once

#include <string>
#include <vector>

namespace lisorel::relay {

// The golden frame of a name in tests/data/sessionmessage, or nothing.
std::string golden(const std::string& name);

// What the relay writes, by the golden frame each must match.
struct WrittenFrame {
  const char* file;
  std::string written;
};
std::vector<WrittenFrame> framesTheRelayWrites();

} // namespace lisorel::relay
