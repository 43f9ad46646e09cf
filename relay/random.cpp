/*
 * Fills buffers from the kernel's random source and turns random bytes into room codes and
 * participant ids; the two text builders take their bytes from whichever RandomSource they are
 * given.
 */
#include "random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace lisorel::relay {

void SystemRandom::fill(std::uint8_t* bytes, std::size_t size) {
  // getrandom may give fewer bytes than asked, or be interrupted by a signal, so the loop goes on
  // until the buffer is full.
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::string makeRoomCode(RandomSource& random) {
  std::uint8_t bytes[kCodeLength];
  random.fill(bytes, sizeof bytes);
  std::string code(kCodeLength, ' ');
  // 32 divides 256, so every character is equally likely.
  for (std::size_t i = 0; i < kCodeLength; ++i) code[i] = kCodeAlphabet[bytes[i] % 32];
  return code;
}

std::string makeParticipantId(RandomSource& random) {
  std::uint8_t bytes[8];
  random.fill(bytes, sizeof bytes);
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (const auto b : bytes) {
    // The high half comes first: the byte 0x2F becomes "2f".
    id += hex[b >> 4];
    id += hex[b & 0xF];
  }
  return id;
}

} // namespace lisorel::relay
