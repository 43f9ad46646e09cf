#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lisorel::relay {

// Where room codes and participant ids come from: the system's CSPRNG, or a
// fixed sequence in tests.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::uint8_t* bytes, std::size_t size) = 0;
};

// getrandom(2): what the kernel's CSPRNG gives.
class SystemRandom final : public RandomSource {
 public:
  void fill(std::uint8_t* bytes, std::size_t size) override;
};

// Bytes counting up from 0: codes and ids that tests, benchmarks and fuzzing can
// predict (the first room code is "ABCDEF").
class CountingRandom final : public RandomSource {
 public:
  void fill(std::uint8_t* bytes, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = next_++;
  }

 private:
  std::uint8_t next_ = 0;
};

// The 32 characters of room codes: capitals and digits without 0, O, 1 and I.
inline constexpr char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kCodeLength = 6;

std::string makeRoomCode(RandomSource& random);
// 16 lower-case hexadecimal characters.
std::string makeParticipantId(RandomSource& random);

} // namespace lisorel::relay
