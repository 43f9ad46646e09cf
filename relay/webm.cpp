#include "webm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace lisorel::relay {

namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

// One element read from a buffer: where it starts, where its data lies.
struct Element {
  std::uint32_t id = 0;
  std::size_t start = 0;      // first byte of the ID
  std::size_t sizeAt = 0;     // first byte of the size
  std::size_t dataAt = 0;     // first byte of the data
  std::uint64_t size = 0;     // kUnknownSize when the writer did not know it
  std::size_t end() const { return dataAt + static_cast<std::size_t>(size); }
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  // The element at `at`, when its ID and size fit in the buffer.
  std::optional<Element> element(std::size_t at) const {
    Element e;
    e.start = at;
    const auto id = vint(at, 4, true);
    if (!id) return std::nullopt;
    e.id = static_cast<std::uint32_t>(id->first);
    e.sizeAt = at + id->second;
    const auto size = vint(e.sizeAt, 8, false);
    if (!size) return std::nullopt;
    e.dataAt = e.sizeAt + size->second;
    e.size = size->first;
    return e;
  }
  // An element whose data lies wholly in the buffer.
  std::optional<Element> whole(std::size_t at, std::size_t limit) const {
    const auto e = element(at);
    if (!e || e->size == kUnknownSize || e->size > limit - e->dataAt || e->dataAt > limit) return std::nullopt;
    return e;
  }
  std::uint64_t uint(const Element& e) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < e.size; ++i) value = (value << 8) | static_cast<unsigned char>(b_[e.dataAt + i]);
    return value;
  }
  std::string_view data(const Element& e) const { return b_.substr(e.dataAt, static_cast<std::size_t>(e.size)); }
  std::size_t size() const { return b_.size(); }

 private:
  // A variable-length integer of at most `longest` bytes: an ID keeps its
  // marker bit, a size loses it (all ones: unknown).
  std::optional<std::pair<std::uint64_t, std::size_t>> vint(std::size_t at, std::size_t longest, bool keepMarker) const {
    if (at >= b_.size()) return std::nullopt;
    const auto first = static_cast<unsigned char>(b_[at]);
    if (first == 0) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(std::countl_zero(first)) + 1;
    if (length > longest || at + length > b_.size()) return std::nullopt;
    std::uint64_t value = keepMarker ? first : (first & (0xFFu >> length));
    bool allOnes = value == (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(b_[at + i]);
      value = (value << 8) | byte;
      allOnes = allOnes && byte == 0xFF;
    }
    if (!keepMarker && allOnes) value = kUnknownSize;
    return std::pair{value, length};
  }

  std::string_view b_;
};

std::string idBytes(std::uint32_t id) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || !out.empty()) out += static_cast<char>((id >> shift) & 0xFF);
  return out;
}

// A size in `length` bytes (1 to 8), or the shortest that holds it.
std::string sizeBytes(std::uint64_t size, std::size_t length = 0) {
  if (length == 0) {
    length = 1;
    while (length < 8 && size >= (std::uint64_t(1) << (7 * length)) - 1) ++length;
  }
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[length - 1 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  out[0] = static_cast<char>(static_cast<unsigned char>(out[0]) | (0x80u >> (length - 1)));
  return out;
}

// A Duration of 0 as an 8-byte float.
std::string durationElement() { return idBytes(kDuration) + sizeBytes(8) + std::string(8, '\0'); }

std::size_t shortestSize(std::uint64_t size) { return sizeBytes(size).size(); }

// The seek head with every position past `after` moved by `delta`, each in
// the width it had; or, when one does not fit any more, a Void of the same
// length, so that readers scan rather than jump to the wrong place.
std::string movedSeekHead(const Reader& r, std::string_view all, const Element& head, std::uint64_t after,
                          std::size_t delta) {
  std::string out(all.substr(head.start, head.end() - head.start));
  bool fits = true;
  for (std::size_t at = head.dataAt; at < head.end() && fits;) {
    const auto seek = r.whole(at, head.end());
    if (!seek) break;
    if (seek->id == kSeek) {
      for (std::size_t in = seek->dataAt; in < seek->end();) {
        const auto entry = r.whole(in, seek->end());
        if (!entry) break;
        if (entry->id == kSeekPosition && entry->size >= 1 && entry->size <= 8) {
          const std::uint64_t position = r.uint(*entry);
          if (position > after) {
            const std::uint64_t moved = position + delta;
            if (entry->size < 8 && moved >> (8 * entry->size)) {
              fits = false;
              break;
            }
            for (std::size_t i = 0; i < entry->size; ++i)
              out[entry->dataAt - head.start + entry->size - 1 - i] = static_cast<char>((moved >> (8 * i)) & 0xFF);
          }
        }
        in = entry->end();
      }
    }
    at = seek->end();
  }
  if (fits) return out;
  const std::size_t total = out.size();
  if (total < 9) return out; // too short to hold a Void of its own length; left as it was
  return idBytes(kVoid) + sizeBytes(total - 9, 8) + std::string(total - 9, '\0');
}

} // namespace

bool startsLikeWebm(std::string_view bytes) {
  return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0x1A &&
         static_cast<unsigned char>(bytes[1]) == 0x45 && static_cast<unsigned char>(bytes[2]) == 0xDF &&
         static_cast<unsigned char>(bytes[3]) == 0xA3;
}

std::string webmDurationBytes(double seconds, double nanosecondsPerTick) {
  const double ticks = seconds * 1e9 / nanosecondsPerTick;
  const auto raw = std::bit_cast<std::uint64_t>(ticks);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(7 - i)] = static_cast<char>((raw >> (8 * i)) & 0xFF);
  return out;
}

std::optional<WebmStart> prepareWebmStart(std::string_view head) {
  const Reader r(head);
  const auto ebml = r.whole(0, head.size());
  if (!ebml || ebml->id != kEbml) return std::nullopt;
  bool webm = false;
  for (std::size_t at = ebml->dataAt; at < ebml->end();) {
    const auto child = r.whole(at, ebml->end());
    if (!child) return std::nullopt;
    if (child->id == kDocType) webm = r.data(*child) == "webm" || r.data(*child) == "matroska";
    at = child->end();
  }
  if (!webm) return std::nullopt;

  const auto segment = r.element(ebml->end());
  if (!segment || segment->id != kSegment) return std::nullopt;
  const std::size_t segmentEnd =
      segment->size == kUnknownSize || segment->size > head.size() - segment->dataAt ? head.size() : segment->end();

  // The segment's children up to its Info; the Info must be whole.
  std::vector<Element> before;
  std::optional<Element> info;
  for (std::size_t at = segment->dataAt; at < segmentEnd && !info;) {
    const auto child = r.whole(at, segmentEnd);
    if (!child) return std::nullopt;
    if (child->id == kInfo) info = child;
    else before.push_back(*child);
    at = child->end();
  }
  if (!info) return std::nullopt;

  double scale = 1'000'000;
  std::string infoData;
  for (std::size_t at = info->dataAt; at < info->end();) {
    const auto child = r.whole(at, info->end());
    if (!child) return std::nullopt;
    if (child->id == kTimecodeScale && child->size >= 1 && child->size <= 8 && r.uint(*child) > 0)
      scale = static_cast<double>(r.uint(*child));
    if (child->id != kDuration) infoData += head.substr(child->start, child->end() - child->start);
    at = child->end();
  }
  const std::string duration = durationElement();
  const std::uint64_t infoSize = infoData.size() + duration.size();
  // Never shorter than it was: the rest of the file only ever moves forward.
  const std::string infoSizeBytes =
      sizeBytes(infoSize, std::max(shortestSize(infoSize), info->dataAt - info->sizeAt));
  const std::string newInfo = idBytes(kInfo) + infoSizeBytes + duration + infoData;
  const std::size_t oldInfoLength = info->end() - info->start;
  if (newInfo.size() < oldInfoLength) return std::nullopt;
  const std::size_t delta = newInfo.size() - oldInfoLength;

  WebmStart start;
  start.nanosecondsPerTick = scale;
  start.replaces = info->end();
  start.bytes.assign(head.substr(0, segment->sizeAt));
  constexpr std::uint64_t kLargestKnownSize = (std::uint64_t(1) << 56) - 2;
  if (segment->size == kUnknownSize) {
    start.bytes += head.substr(segment->sizeAt, segment->dataAt - segment->sizeAt);
  } else if (segment->size > kLargestKnownSize - delta) {
    start.bytes += std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8); // too large to grow: unknown
  } else {
    start.bytes += sizeBytes(segment->size + delta, 8);
  }
  // Seek positions count from the segment's data; what lies after Info moves.
  const std::uint64_t infoPosition = info->start - segment->dataAt;
  for (const Element& child : before) {
    if (child.id == kSeekHead) start.bytes += movedSeekHead(r, head, child, infoPosition, delta);
    else start.bytes += head.substr(child.start, child.end() - child.start);
  }
  const std::size_t infoAt = start.bytes.size();
  start.bytes += newInfo;
  start.durationAt = infoAt + idBytes(kInfo).size() + infoSizeBytes.size() + idBytes(kDuration).size() + 1;
  return start;
}

} // namespace lisorel::relay
