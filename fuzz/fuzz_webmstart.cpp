// The témoin service rewrites the head of the first piece a stranger uploads.
// Nothing may crash or read out of bounds; whatever it makes must hold its
// Duration inside, and read again as a WebM start that changes nothing more.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lisorel::relay;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const auto start = prepareWebmStart(head);
  if (!start) return 0;
  if (start->replaces > head.size() || start->durationAt + 8 > start->bytes.size() || !startsLikeWebm(start->bytes))
    std::abort();
  // Done once, the rewrite is done: its own head keeps its length.
  const auto again = prepareWebmStart(start->bytes);
  if (!again || again->bytes.size() != start->bytes.size() || again->durationAt != start->durationAt) std::abort();
  return 0;
}
