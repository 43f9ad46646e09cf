#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lisorel::relay {

// A browser's recorder writes WebM as it goes, so its header has no Duration
// and players cannot seek in it. The témoin service rewrites the header of the
// first piece so that it holds a Duration from the start, then writes the real
// length into those 8 bytes once the recording has ended.

// The four bytes every EBML file (WebM among them) starts with.
bool startsLikeWebm(std::string_view bytes);

struct WebmStart {
  std::string bytes;           // what is stored in place of the first `replaces` bytes
  std::size_t replaces = 0;    // bytes of the input that `bytes` stands for
  std::size_t durationAt = 0;  // where, in `bytes`, the Duration's 8-byte float lies
  double nanosecondsPerTick = 1'000'000; // the segment's TimecodeScale
};

// The start of a WebM up to the end of its segment's Info, with a Duration of
// 0 in Info (and the sizes and seek positions that follow from it). None when
// `head` is not a WebM, is malformed, or ends before Info does.
std::optional<WebmStart> prepareWebmStart(std::string_view head);

// The Duration's payload for `seconds` in a segment of that scale: an 8-byte
// big-endian float.
std::string webmDurationBytes(double seconds, double nanosecondsPerTick);

} // namespace lisorel::relay
