/*
 * Stores movies that arrive in pieces and serves them for a limited time, with one folder per
 * témoin for info.json, piste.json and video.webm. open() loads what is stored; create() makes a
 * folder and an owner key, piece() hands each upload to a PieceSink, and finish() sets the
 * duration and expiry. Only then do lookUp(), video() and track() show the témoin. temoins_
 * mirrors the disk: a changed record is saved before it is put in memory, and refresh() picks up
 * changes made by another relay. sweep() removes what is over.
 */
#include "temoinservice.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "files.h"
#include "utf8.h"
#include "webm.h"

namespace lisorel::relay {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// hex() writes two digits a byte, so an id has 32 characters and an owner key 64.
constexpr std::size_t kIdBytes = 16;    // 128 bits
constexpr std::size_t kOwnerBytes = 32; // 256 bits
constexpr std::size_t kMaxNameBytes = 400;
constexpr std::size_t kMaxOthers = 16;
// The call page adds a pair at most once a second: this is over five hours.
constexpr std::size_t kMaxTrackPairs = 20'000;
// Room for a full track: 524,288 bytes over 20,000 pairs leaves about 26 bytes a pair.
constexpr std::size_t kFinishBodyLimit = 512 * 1024;
constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr double kLongestSeconds = 48 * 3600;
// The deepest a body goes: an object, its track, a pair. Deeper ones are
// refused as they are read, before any of it is kept.
constexpr int kMaxBodyNesting = 3;

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

std::string randomHex(RandomSource& random, std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  random.fill(buffer.data(), buffer.size());
  return hex(buffer.data(), buffer.size());
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return hex(digest, size);
}

// Accepts just the form randomHex() gives an id: 32 characters, lower case. An id becomes a folder
// name, so this test also keeps "/" and "." out of the path.
bool isTemoinId(std::string_view text) {
  return text.size() == 2 * kIdBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The id of "/temoin/<id>" or "/temoin/<id>/...".
std::string idOf(const HttpRequest& request) {
  // The path must begin with `base`, as in the routes of addRoutes(); substr() would throw on a
  // shorter one. "/temoin/<id>/video" and "/temoin/<id>" give the same id.
  constexpr std::string_view base = "/temoin/";
  std::string_view rest = std::string_view(request.path).substr(base.size());
  return std::string(rest.substr(0, rest.find('/')));
}

// The first match wins. Values come back as sent, without percent decoding, and a key without "="
// gives an empty string: in "offset=12&x", "offset" gives "12" and "x" gives "".
std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == key) return std::string(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The whole text must be digits. from_chars() takes no sign or leading space for an unsigned
// number and reports an overflow; the test on `end` turns away "12a".
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

HttpResponse answer(int status, const json& body) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  // dump() would throw on invalid UTF-8; with `replace` it writes U+FFFD instead.
  response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  response.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  return response;
}

HttpResponse failure(int status, std::string text) { return answer(status, {{"error", std::move(text)}}); }

HttpResponse notFound() { return failure(404, "Ce témoin n'existe pas ou plus."); }
HttpResponse shareSpent() {
  return failure(507, "Les témoins en cours depuis cette adresse prennent déjà leur part de la place du serveur.");
}
HttpResponse notOwner() { return failure(403, "Seule la personne qui a filmé ce témoin peut faire cela."); }

// A complete new file replaces the old one; a reader never sees half of it.
bool writeAtomically(const std::string& path, std::string_view data) {
  // Written beside the target, so that rename() stays within one file system and swaps the whole
  // file at once. The data is synced before the rename, so that a crash cannot leave the final
  // name on half-written content, and the folder after it, so that the rename itself lasts. A
  // failure of that last sync is not reported.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      // A signal came before anything was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const std::string parent = fs::path(path).parent_path().string();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// pwrite() may take less than it was given, so the loop goes on from there. On false a part may
// already be in the file, one reason why PieceSink::finish() cuts it to the length it counts.
bool writeAllAt(int fd, std::string_view data, std::uint64_t offset) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + written, data.size() - written, static_cast<off_t>(offset + written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A request's body as JSON; a discarded value when it is not JSON or nests
// deeper than any route takes.
json readBody(std::string_view text) {
  bool tooDeep = false;
  json value = json::parse(
      text,
      [&tooDeep](int depth, json::parse_event_t event, json&) {
        // The outermost value opens at depth 0, so {"track": [[1, 2]]} opens at 0, 1 and 2 and
        // passes, while a list inside the pair would open at 3 and is refused. Once tooDeep is set
        // the later events are turned down too, so nothing more is kept.
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= kMaxBodyNesting) tooDeep = true;
        return !tooDeep;
      },
      false);
  return tooDeep ? json(json::value_t::discarded) : value;
}

constexpr std::int64_t kLargestFile = std::int64_t(1) << 50;

// A whole number as the service writes them, within [lowest, highest].
std::optional<std::int64_t> storedWhole(const json& value, std::int64_t lowest, std::int64_t highest) {
  // Compared as unsigned before the cast: a number beyond the int64 range would turn negative and
  // pass under `highest`.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(highest) || (lowest > 0 && n < static_cast<std::uint64_t>(lowest)))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  return n >= lowest && n <= highest ? std::optional<std::int64_t>(n) : std::nullopt;
}

// Callers pass null for a missing field, which gives nullopt like any other value that is not a
// number.
std::optional<double> finiteNumber(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The fields of a new témoin, read one by one: a field of the wrong type makes
// the request bad, one over its size makes it too large.
struct FieldReader {
  const json& object;
  bool badType = false;
  bool tooLarge = false;

  // A missing or null field gives nullopt and sets no flag. The flags stay set from one field to
  // the next, so readCreation() tests them once, after the last field.
  std::optional<std::string> text(const char* key, std::size_t maxBytes) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      badType = true;
      return std::nullopt;
    }
    if (it->get_ref<const std::string&>().size() > maxBytes) {
      tooLarge = true;
      return std::nullopt;
    }
    return it->get<std::string>();
  }
};

// Decodes one UTF-8 code point at `at`; U+FFFD and one byte for bad input.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto c = static_cast<unsigned char>(text[at]);
  // The high bits of the first byte give the length, and 0 marks a byte that cannot start a
  // sequence. For "é", C3 A9, the length is 2, the mask 0x1F leaves 0x03, and 0x03 << 6 | 0x29
  // gives U+00E9.
  std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t value = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the first byte is passed over, so the one that broke the sequence is read again as a
      // start of its own.
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += length;
  return value;
}

// Besides characters with a meaning in paths, shells or URLs, this covers control characters, the
// zero-width and bidirectional ones that could disguise a name, and the U+FFFD that
// nextCodePoint() gives for bad input.
bool isUnsafeInName(char32_t c) {
  static constexpr std::u32string_view kForbidden = U"\\/:*?\"<>|#%{}^~[]`";
  return kForbidden.find(c) != std::u32string_view::npos || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || c == 0xFFFD;
}

bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works byte by byte: "é" becomes "%C3%A9". The unsigned cast matters, as isalnum() is undefined
// for negative values other than EOF.
std::string percentEncoded(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

// lookUp() sends this to viewers as it is, so the owner's hash must stay out of it; saveInfo()
// adds the private fields for the disk.
json infoJson(const TemoinService::Temoin& t) {
  json info = {{"title", t.title}, {"person", t.person}, {"others", t.others}};
  if (t.startedAt) info["startedAt"] = *t.startedAt;
  if (t.duration) info["duration"] = *t.duration;
  if (t.expiresAt) info["expiresAt"] = *t.expiresAt;
  return info;
}

} // namespace

// Splits the title into words, then joins as many whole words as fit in 40 code points: "Nuit :
// été/hiver" becomes "Nuit été hiver.webm".
std::string temoinFileName(std::string_view title) {
  // White space runs (forbidden characters among them) become one space.
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < title.size();) {
    const char32_t c = nextCodePoint(title, at);
    if (isSpace(c) || isUnsafeInName(c) || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(std::exchange(word, std::string()));
    } else {
      appendUtf8(word, c);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::string name;
  std::size_t characters = 0;
  for (const auto& w : words) {
    std::size_t wordCharacters = 0;
    for (std::size_t at = 0; at < w.size();) {
      nextCodePoint(w, at);
      ++wordCharacters;
    }
    // The joining space counts: after 20 characters a word of 19 makes 20 + 1 + 19 = 40 and fits,
    // while one of 20 makes 41 and ends the name. Shorter words after it are not tried.
    const std::size_t added = wordCharacters + (name.empty() ? 0 : 1);
    if (characters + added > 40) {
      if (name.empty()) { // one long word: cut it
        // Advances by whole code points, so the cut cannot fall inside a UTF-8 sequence.
        for (std::size_t at = 0; at < w.size() && characters < 40; ++characters) {
          const std::size_t from = at;
          nextCodePoint(w, at);
          name.append(w, from, at - from);
        }
      }
      break;
    }
    if (!name.empty()) name += ' ';
    name += w;
    characters += added;
  }
  // Dots and dashes at the ends would make hidden files or options.
  const auto trim = [](char c) { return c == '.' || c == '-' || c == ' '; };
  while (!name.empty() && trim(name.front())) name.erase(name.begin());
  while (!name.empty() && trim(name.back())) name.pop_back();
  // A title with nothing usable in it gives "Témoin.webm".
  return (name.empty() ? std::string("Témoin") : name) + ".webm";
}

// Gives the first and last byte, both included. For a size of 1000, "bytes=200-" is 200 to 999,
// "bytes=-200" is 800 to 999 and "bytes=0-5000" is 0 to 999. Several ranges, a start past the end
// or an empty file give nullopt.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (header.substr(0, unit.size()) != unit || size == 0) return std::nullopt;
  header.remove_prefix(unit.size());
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = header.substr(0, dash);
  const auto last = header.substr(dash + 1);
  if (first.empty()) { // the last n bytes
    const auto n = wholeNumber(last);
    if (!n || *n == 0) return std::nullopt;
    // Without min() the subtraction would wrap when more bytes are asked for than there are.
    return std::pair{size - std::min(*n, size), size - 1};
  }
  const auto from = wholeNumber(first);
  if (!from || *from >= size) return std::nullopt;
  if (last.empty()) return std::pair{*from, size - 1};
  const auto to = wholeNumber(last);
  if (!to || *to < *from) return std::nullopt;
  return std::pair{*from, std::min(*to, size - 1)};
}

// One piece of a témoin's movie as it arrives, written past what is stored
// and counted only once it arrived whole: a piece cut on the way leaves the
// stored movie as it was. The first piece's head is kept until it holds the
// WebM header, which is stored with a Duration; the rest goes straight to the
// file. A newer piece of the same témoin takes over from an older one still
// under way (its sender retried after a cut the relay has not seen yet).
class PieceSink final : public BodySink {
 public:
  // `storedAt` is a position in the file, with the header's growth included, not the offset the
  // sender gave.
  PieceSink(TemoinService& service, std::string id, std::shared_ptr<OpenFile> file, std::uint64_t storedAt,
            bool first)
      : service_(service), id_(std::move(id)), file_(std::move(file)), storedAt_(storedAt), first_(first) {}

  // A sink destroyed without a successful finish() was cut on the way: end() takes back what it
  // wrote.
  ~PieceSink() override {
    if (!over_) end();
  }

  std::optional<HttpResponse> write(std::string_view piece) override {
    if (over_) return taken();
    // Looked up again at each write: since the last one the témoin may have been removed or
    // finished, and a kept pointer could dangle.
    TemoinService::Temoin* t = service_.find(id_);
    if (!t || t->finished) return notFound();
    // uploadingBytes_ already holds this sink's earlier bytes, so the quota test adds only the new
    // ones. withinShare() counts stored bytes alone, so it is given this piece's whole total.
    const TemoinLimits& limits = service_.limits_;
    if (limits.diskQuotaBytes > 0 &&
        service_.usedBytes() + service_.uploadingBytes_ + piece.size() > limits.diskQuotaBytes)
      return failure(507, "Le serveur n'a plus de place pour les témoins.");
    if (!service_.withinShare(id_, sent_ + piece.size())) return shareSpent();
    // Counts the sender's bytes: what the rewritten header added is taken off.
    if (t->videoBytes - t->headerGrowth + sent_ + piece.size() > limits.maxMovieBytes)
      return failure(413, "Ce témoin dépasse la taille permise.");
    sent_ += piece.size();
    service_.uploadingBytes_ += piece.size();
    // Keeps sweep() from taking a long upload for an abandoned one.
    t->lastActivity = service_.clock_.unixMs();
    if (first_ && !start_) {
      head_.append(piece);
      // Judged from four bytes on, so a first write of one or two bytes is not refused. Until the
      // header is found nothing reaches the file; the bytes wait in head_.
      if (head_.size() >= 4 && !startsLikeWebm(head_)) return notWebm();
      start_ = prepareWebmStart(head_);
      if (!start_) {
        if (head_.size() >= kLongestWebmHead) return notWebm();
        return std::nullopt;
      }
      // The prepared header takes the place of the first `replaces` bytes and the rest follows
      // unchanged. With 300 bytes held and 200 of them replaced by 211, 211 + 100 = 311 are stored
      // and headerGrowth becomes 11.
      std::string stored = start_->bytes;
      stored.append(head_, start_->replaces, std::string::npos);
      // clear() could keep the memory; swapping with an empty string gives it up.
      std::string().swap(head_);
      return store(stored);
    }
    return store(piece);
  }

  HttpResponse finish() override {
    if (over_) return taken();
    TemoinService::Temoin* t = service_.find(id_);
    if (!t || t->finished) return notFound();
    if (first_ && !start_) return notWebm();
    // The cut drops what an earlier, longer piece may have left past this end. The file's size
    // must match videoBytes, since load() reads it from there.
    const std::uint64_t stored = storedAt_ + written_;
    if (::ftruncate(file_->fd(), static_cast<off_t>(stored)) != 0) return cannotWrite();
    TemoinService::Temoin changed = *t;
    changed.videoBytes = stored;
    // Only the first piece changes what info.json holds; later ones change just the length. If
    // saveInfo() fails, written_ is still above zero, so end() empties the file again.
    if (first_) {
      changed.headerGrowth = start_->bytes.size() - start_->replaces;
      changed.durationAt = start_->durationAt;
      changed.nanosecondsPerTick = start_->nanosecondsPerTick;
      if (!service_.saveInfo(id_, changed)) return cannotWrite();
    }
    *t = changed;
    written_ = 0; // kept now: nothing to take back
    end();
    // The sender's own count, which is the offset its next piece must give: 311 bytes stored less
    // a growth of 11 make 300.
    return answer(200, {{"size", t->videoBytes - t->headerGrowth}});
  }

  // Another piece of this témoin takes over, or the témoin goes: what this one
  // wrote is taken back now, and it answers nothing more.
  void end() {
    // A second call does nothing, which matters because piece() or drop() may end a sink whose
    // destructor runs later.
    if (over_) return;
    over_ = true;
    if (written_ > 0 && service_.find(id_)) {
      // Should it fail, the next piece still writes over it, and a piece's end cuts the file to what it counts.
      [[maybe_unused]] const int cut = ::ftruncate(file_->fd(), static_cast<off_t>(storedAt_));
    }
    // These bytes leave the count of uploads under way; after a successful finish() they are
    // counted in videoBytes instead.
    service_.uploadingBytes_ -= sent_;
    std::string().swap(head_);
    const auto writer = service_.writers_.find(id_);
    // The entry is erased only if it is this sink's: one registered by another piece must stay.
    if (writer != service_.writers_.end() && writer->second == this) service_.writers_.erase(writer);
  }
  // The service is gone: nothing of it may be touched any more.
  void forget() { over_ = true; }

 private:
  // Beyond this, a first piece that still holds no whole WebM header is not one.
  static constexpr std::size_t kLongestWebmHead = 64 * 1024;

  std::optional<HttpResponse> store(std::string_view bytes) {
    if (!writeAllAt(file_->fd(), bytes, storedAt_ + written_)) return cannotWrite();
    written_ += bytes.size();
    return std::nullopt;
  }
  static HttpResponse notWebm() { return failure(415, "Le début de la vidéo n'est pas du WebM lisible."); }
  static HttpResponse cannotWrite() { return failure(507, "Le serveur n'a pas pu écrire la vidéo."); }
  static HttpResponse taken() { return failure(409, "Un autre envoi de ce témoin a pris la suite."); }

  TemoinService& service_;
  std::string id_;
  std::shared_ptr<OpenFile> file_;
  const std::uint64_t storedAt_; // where this piece goes in the stored movie
  const bool first_;
  std::string head_;
  // Set once the header is found; from then on a first piece writes straight to the file like the
  // others.
  std::optional<WebmStart> start_;
  std::uint64_t sent_ = 0;    // the sender's bytes received
  std::uint64_t written_ = 0; // bytes written past storedAt_, not yet counted
  bool over_ = false;
};

TemoinService::TemoinService(std::string folder, TemoinLimits limits, const Clock& clock, RandomSource& random)
    : folder_(std::move(folder)), limits_(limits), clock_(clock), random_(random) {}

// A sink may outlive the service, and its destructor would then call end() on maps that are gone.
TemoinService::~TemoinService() {
  for (const auto& [id, writer] : writers_) writer->forget();
}

void TemoinService::open() {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_))
    throw std::runtime_error("impossible de créer le dossier des témoins « " + folder_ + " »");
  // Only the relay reads what is in there.
  if (::chmod(folder_.c_str(), 0700) != 0)
    throw std::runtime_error("impossible de protéger le dossier des témoins « " + folder_ + " »");
  // Names that are not ids are left alone. A folder that load() refuses is not deleted: it is
  // noted in unreadable_, where it still counts towards the quota.
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (isTemoinId(name) && entry.is_directory() && !load(name, true)) keepUnreadable(name);
  }
  // Clears what ran out while the relay was stopped.
  sweep();
}

namespace {

// Which file is there now, written when; none when there is none.
std::optional<std::array<std::int64_t, 3>> stampOf(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  // writeAtomically() puts a new file in place of the old, so the inode can tell two versions
  // apart even when size and time are equal.
  return std::array<std::int64_t, 3>{std::int64_t(file.st_ino), std::int64_t(file.st_size),
                                     std::int64_t(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec};
}

} // namespace

// Rebuilds a témoin from its folder and puts it in temoins_ only when all its parts agree; on
// false temoins_ is as before. `starting` lets it empty a movie whose first piece was cut, which
// suits only a moment when no piece is arriving.
bool TemoinService::load(const std::string& id, bool starting) {
  // Taken before the file is read: if another version lands in between, the older stamp will not
  // match it and refresh() reads again.
  const auto stamp = stampOf(folderOf(id) + "/info.json");
  const auto text = readFile(folderOf(id) + "/info.json");
  if (!text || !stamp) return false;
  const json info = readBody(*text);
  if (!info.is_object()) return false;
  const std::int64_t now = clock_.unixMs();
  Temoin t;
  try {
    t.title = info.value("title", "");
    t.person = info.value("person", "");
    t.others = info.value("others", std::vector<std::string>());
    t.ownerHash = info.at("owner").get<std::string>();
    t.finished = info.value("finished", false);
  } catch (const json::exception&) {
    return false;
  }
  // Every number is checked: the file may have been damaged, or written by hand.
  const auto number = [&info](const char* key) { return info.contains(key) ? info[key] : json(); };
  t.startedAt = finiteNumber(number("startedAt"));
  t.duration = finiteNumber(number("duration"));
  const auto createdAt = storedWhole(number("createdAt"), 0, now + kTemoinFurthestMs);
  t.expiresAt = storedWhole(number("expiresAt"), 0, now + kTemoinFurthestMs);
  // These three may be missing and then take neutral values: no growth, no place for a duration,
  // and ticks of 1,000,000 ns, one millisecond. If present but invalid they make the load fail.
  const auto growth = info.contains("headerGrowth") ? storedWhole(number("headerGrowth"), 0, kLargestFile) : 0;
  const auto durationAt = info.contains("durationAt") ? storedWhole(number("durationAt"), 0, kLargestFile) : 0;
  const auto scale = info.contains("scale") ? finiteNumber(number("scale")) : 1'000'000.0;
  if (t.ownerHash.size() != 64 || !createdAt || !growth || !durationAt || !scale || *scale <= 0) return false;
  // An expiry that is present but out of range fails the load instead of being dropped. A finished
  // témoin must have one, as prolong() reads *expiresAt without testing it.
  if (info.contains("expiresAt") != t.expiresAt.has_value() || (t.finished && !t.expiresAt)) return false;
  if (info.contains("duration") && (!t.duration || *t.duration <= 0 || *t.duration > kLongestSeconds)) return false;
  if (info.contains("startedAt") && !t.startedAt) return false;
  t.createdAt = *createdAt;
  t.headerGrowth = static_cast<std::uint64_t>(*growth);
  t.durationAt = static_cast<std::uint64_t>(*durationAt);
  t.nanosecondsPerTick = *scale;
  t.infoStamp = *stamp;

  const std::string video = folderOf(id) + "/video.webm";
  struct stat movie {};
  // No movie is normal before the first piece, which creates the file; any other error refuses the
  // folder.
  if (::stat(video.c_str(), &movie) == 0) {
    if (!S_ISREG(movie.st_mode)) return false;
    t.videoBytes = static_cast<std::uint64_t>(movie.st_size);
  } else if (errno != ENOENT) {
    return false;
  }
  // A first piece cut by a stop of the relay left a movie whose header was never
  // counted: its sender sends it again from the start.
  if (starting && !t.finished && t.videoBytes > 0 && t.headerGrowth == 0 && t.durationAt == 0) {
    if (::truncate(video.c_str(), 0) != 0) return false;
    t.videoBytes = 0;
  }
  // The stored header, with its Duration, lies within the stored movie.
  if (t.videoBytes == 0 ? t.headerGrowth != 0 || t.durationAt != 0 || t.finished
                        : t.headerGrowth >= t.videoBytes || t.durationAt + 8 > t.videoBytes)
    return false;
  struct stat track {};
  if (::stat((folderOf(id) + "/piste.json").c_str(), &track) == 0 && S_ISREG(track.st_mode))
    t.textBytes = static_cast<std::uint64_t>(track.st_size);
  // lastActivity is not saved, so it starts from the later of the creation and the movie's last
  // change; sweep() measures the idle time of an upload from it.
  t.lastActivity = t.createdAt;
  if (t.videoBytes > 0)
    t.lastActivity = std::max<std::int64_t>(
        t.lastActivity, std::int64_t(movie.st_mtim.tv_sec) * 1000 + movie.st_mtim.tv_nsec / 1'000'000);
  temoins_[id] = std::move(t);
  return true;
}

void TemoinService::keepUnreadable(const std::string& id) {
  // What it really takes on the disk (a damaged file may be sparse), and when
  // anything in it last changed.
  Unreadable& kept = unreadable_[id];
  // Reset, so that a second call for the same id does not add to the first count.
  kept = {};
  std::error_code error;
  const auto note = [&kept](const std::string& path, bool count) {
    struct stat file {};
    // lstat() looks at a link itself, not at what it points to. st_blocks is in units of 512
    // bytes: 8 blocks count as 4096 bytes, whatever length the file claims.
    if (::lstat(path.c_str(), &file) != 0) return;
    if (count && S_ISREG(file.st_mode)) kept.bytes += static_cast<std::uint64_t>(file.st_blocks) * 512;
    kept.lastChange = std::max<std::int64_t>(kept.lastChange, std::int64_t(file.st_mtim.tv_sec) * 1000 +
                                                                  file.st_mtim.tv_nsec / 1'000'000);
  };
  note(folderOf(id), false);
  for (const auto& entry : fs::recursive_directory_iterator(folderOf(id), error)) note(entry.path().string(), true);
}

// Covers what is stored, unreadable folders included. Pieces still arriving are in
// uploadingBytes_, which piece() and PieceSink::write() add themselves.
std::uint64_t TemoinService::usedBytes() const {
  std::uint64_t used = 0;
  for (const auto& [id, t] : temoins_) used += t.videoBytes + t.textBytes;
  for (const auto& [id, kept] : unreadable_) used += kept.bytes;
  return used;
}

std::string TemoinService::folderOf(const std::string& id) const { return folder_ + "/" + id; }

// Callers pass a changed copy and put it in temoins_ only once this succeeds. The stamp in memory
// is then out of date, so the next refresh() that looks loads the file again. The byte counts are
// not written, since load() takes them from the files.
bool TemoinService::saveInfo(const std::string& id, const Temoin& t) const {
  json info = infoJson(t);
  info["owner"] = t.ownerHash;
  info["createdAt"] = t.createdAt;
  info["finished"] = t.finished;
  info["headerGrowth"] = t.headerGrowth;
  info["durationAt"] = t.durationAt;
  info["scale"] = t.nanosecondsPerTick;
  return writeAtomically(folderOf(id) + "/info.json", info.dump(-1, ' ', false, json::error_handler_t::replace));
}

void TemoinService::drop(const std::string& id) {
  // The piece under way ends before the folder goes, which frees its part of uploadingBytes_ and
  // its place in writers_. Its sink answers 409 from then on.
  if (const auto writer = writers_.find(id); writer != writers_.end()) writer->second->end();
  std::error_code ignored;
  fs::remove_all(folderOf(id), ignored);
  temoins_.erase(id);
}

void TemoinService::sweep() {
  const std::int64_t now = clock_.unixMs();
  // Ids are copied out first, since refresh() and drop() may erase entries of temoins_, which the
  // loop over it would not survive.
  std::vector<std::string> gone;
  const auto over = [&](const Temoin& t) {
    const bool expired = t.finished && t.expiresAt && *t.expiresAt <= now;
    const bool abandoned = !t.finished && now - t.lastActivity >= kTemoinIdleUploadMs;
    return expired || abandoned;
  };
  for (const auto& [id, t] : temoins_)
    if (over(t)) gone.push_back(id);
  for (const auto& id : gone) {
    // Another relay may have prolonged it meanwhile.
    if (temoins_.at(id).finished) refresh(id);
    // refresh() may have erased the entry or brought a later expiry, so it is looked up and tested
    // again.
    if (const auto it = temoins_.find(id); it != temoins_.end() && over(it->second)) drop(id);
  }
  // A folder that cannot be read is kept, in case someone mends it, until
  // nothing in it changed for longer than any témoin lives.
  for (auto it = unreadable_.begin(); it != unreadable_.end();) {
    if (now - it->second.lastChange < kTemoinFurthestMs) {
      ++it;
      continue;
    }
    std::error_code ignored;
    fs::remove_all(folderOf(it->first), ignored);
    it = unreadable_.erase(it);
  }
  // An address is forgotten once it has no start or refusal from the last hour, so the map does
  // not keep growing with the addresses seen.
  for (auto it = spent_.begin(); it != spent_.end();) it = it->second.keepLastHour(now) ? std::next(it) : spent_.erase(it);
  // startedFrom_ must be cleared first: the lists of unfinishedBy_ are then pruned of the ids it
  // no longer holds.
  for (auto it = startedFrom_.begin(); it != startedFrom_.end();) {
    const Temoin* t = find(it->first);
    it = t && !t->finished ? std::next(it) : startedFrom_.erase(it);
  }
  for (auto it = unfinishedBy_.begin(); it != unfinishedBy_.end();) {
    std::erase_if(it->second, [&](const std::string& id) { return !startedFrom_.count(id); });
    it = it->second.empty() ? unfinishedBy_.erase(it) : std::next(it);
  }
  for (auto it = refusedFinishes_.begin(); it != refusedFinishes_.end();)
    it = it->second.keepLastHour(now) && temoins_.count(it->first) ? std::next(it) : refusedFinishes_.erase(it);
}

// An expired témoin counts as gone at once, though its files stay until sweep(). The pointer leads
// into temoins_ and must not be used after a call that may erase the entry, such as refresh() or
// drop().
TemoinService::Temoin* TemoinService::find(const std::string& id) {
  if (!isTemoinId(id)) return nullptr;
  const auto it = temoins_.find(id);
  if (it == temoins_.end()) return nullptr;
  if (it->second.finished && it->second.expiresAt && *it->second.expiresAt <= clock_.unixMs()) return nullptr;
  return &it->second;
}

// Compares the stamp of info.json with the one last loaded, so an unchanged témoin costs one
// stat() and no reading.
void TemoinService::refresh(const std::string& id) {
  // A témoin this relay receives a piece of is its own for now.
  if (!isTemoinId(id) || writers_.count(id)) return;
  const auto stamp = stampOf(folderOf(id) + "/info.json");
  const auto known = temoins_.find(id);
  if (!stamp) {
    // Only a folder that is gone removes the témoin; if just info.json cannot be found, what is in
    // memory stays.
    if (known != temoins_.end() && !fs::exists(folderOf(id))) temoins_.erase(known);
    return;
  }
  if (known != temoins_.end() && known->second.infoStamp == *stamp) return;
  // Read again as it is now; one that does not read keeps what was known of it.
  const std::int64_t active = known != temoins_.end() ? known->second.lastActivity : 0;
  // What this relay saw of the upload may be later than what the disk tells, so the later time is
  // kept.
  if (load(id)) temoins_.at(id).lastActivity = std::max(temoins_.at(id).lastActivity, active);
}

// For viewers and for prolong(), an unfinished témoin is the same as none.
TemoinService::Temoin* TemoinService::watchable(const std::string& id) {
  refresh(id);
  Temoin* t = find(id);
  return t && t->finished ? t : nullptr;
}

// Only the key's hash is kept, so the presented key is hashed too. CRYPTO_memcmp() takes the same
// time wherever the two differ; the sizes are compared first because it reads that many bytes from
// both.
bool TemoinService::isOwner(const Temoin& t, const HttpRequest& request) const {
  const auto header = request.headers.find("x-temoin-owner");
  if (header == request.headers.end()) return false;
  const std::string presented = sha256Hex(header->second);
  return presented.size() == t.ownerHash.size() &&
         CRYPTO_memcmp(presented.data(), t.ownerHash.data(), presented.size()) == 0;
}

// Pieces stream into a sink. Creation and finish have two steps: one function admits or refuses on
// the head, another reads the body and returns the handler that acts. The lambdas hold `this`, so
// the service must last as long as the router may call them.
void TemoinService::addRoutes(HttpRouter& router) {
  router.addStream("POST", "/temoin/*/morceau", [this](const HttpRequest& r) { return piece(r); });
  router.addRead(
      "POST", "/temoin/*/fin", [this](const HttpRequest& r) { return admitFinish(r); },
      [this](const HttpRequest& r) { return readFinish(r); }, kFinishBodyLimit);
  router.add("POST", "/temoin/*/prolonger", [this](const HttpRequest& r) { return prolong(r); });
  router.add("GET", "/temoin/*/video", [this](const HttpRequest& r) { return video(r); });
  router.add("GET", "/temoin/*/piste", [this](const HttpRequest& r) { return track(r); });
  router.add("GET", "/temoin/*", [this](const HttpRequest& r) { return lookUp(r); });
  router.add("DELETE", "/temoin/*", [this](const HttpRequest& r) { return remove(r); });
  router.addRead(
      "POST", "/temoin/", [this](const HttpRequest& r) { return admitCreation(r); },
      [this](const HttpRequest& r) { return readCreation(r); },
      static_cast<std::size_t>(limits_.maxTextBytes) + 64 * 1024);
}

// Tells whether anything is left. An entry exactly 3,600,000 ms old is already dropped.
bool TemoinService::Spent::keepLastHour(std::int64_t now) {
  const auto old = [now](std::int64_t at) { return now - at >= kHourMs; };
  std::erase_if(starts, old);
  std::erase_if(refusals, old);
  return !starts.empty() || !refusals.empty();
}

// Pruned at each use, so the sizes admitCreation() adds up cover the last hour only.
TemoinService::Spent& TemoinService::spentBy(const std::string& address) {
  Spent& spent = spent_[address];
  spent.keepLastHour(clock_.unixMs());
  return spent;
}

// The refusal is counted when the returned handler runs, so bad bodies use up an address's hourly
// allowance just as creations do.
HttpRouter::Handler TemoinService::refused(HttpResponse answer) {
  return [this, answer = std::move(answer)](const HttpRequest& request) {
    spentBy(request.address).refusals.push_back(clock_.unixMs());
    return answer;
  };
}

// Adds `more` to what the address holds in unfinished témoins and compares the sum with its part
// of the quota. A quota of 0 means no limit. Finished témoins no longer weigh on the address that
// sent them.
bool TemoinService::withinShare(const std::string& id, std::uint64_t more) {
  if (limits_.diskQuotaBytes == 0) return true;
  const auto from = startedFrom_.find(id);
  if (from == startedFrom_.end()) return true; // started before this run
  auto& ids = unfinishedBy_[from->second];
  std::uint64_t held = more;
  std::erase_if(ids, [&](const std::string& each) {
    const Temoin* t = find(each);
    if (t && !t->finished) {
      held += t->videoBytes + t->textBytes;
      return false;
    }
    // The two maps are kept in step: an id that leaves the list also loses its entry here.
    startedFrom_.erase(each);
    return true;
  });
  return held <= limits_.diskQuotaBytes / kUnfinishedShareOfQuota;
}

TemoinService::Spent& TemoinService::refusedFinishesOf(const std::string& id) {
  Spent& spent = refusedFinishes_[id];
  spent.keepLastHour(clock_.unixMs());
  return spent;
}

HttpRouter::Handler TemoinService::refusedFinish(HttpResponse answer) {
  return [this, answer = std::move(answer)](const HttpRequest& request) {
    // Counted once the témoin is still there: its owner sent it.
    if (find(idOf(request))) refusedFinishesOf(idOf(request)).refusals.push_back(clock_.unixMs());
    return answer;
  };
}

// Starts and refusals share one allowance: with perAddressPerHour at 10, 7 starts and 3 refusals
// leave none. create() asks again, as other requests may have used it up while the body came.
std::optional<HttpResponse> TemoinService::admitCreation(const HttpRequest& head) {
  if (head.path != "/temoin/") return notFound();
  const Spent& spent = spentBy(head.address);
  if (spent.starts.size() + spent.refusals.size() >= static_cast<std::size_t>(limits_.perAddressPerHour))
    return failure(429, "Trop de témoins commencés depuis cette adresse : réessaie dans une heure.");
  return std::nullopt;
}

// Stores nothing itself: it checks the body and packs the result into the handler it returns, and
// create() does the rest when that runs.
HttpRouter::Handler TemoinService::readCreation(const HttpRequest& request) {
  const json body = readBody(request.body);
  if (!body.is_object()) return refused(failure(400, "Il faut un objet JSON."));
  FieldReader read{body};
  Temoin t;
  t.title = read.text("title", kMaxNameBytes).value_or("");
  t.person = read.text("person", kMaxNameBytes).value_or("");
  const auto text = read.text("text", static_cast<std::size_t>(limits_.maxTextBytes));
  if (const auto others = body.find("others"); others != body.end() && !others->is_null()) {
    read.badType = read.badType || !others->is_array();
    // The length is checked before the names are copied, so an overlong list costs no copies.
    read.tooLarge = read.tooLarge || (others->is_array() && others->size() > kMaxOthers);
    if (others->is_array() && !read.tooLarge) {
      for (const auto& name : *others) {
        if (!name.is_string()) read.badType = true;
        else if (name.get_ref<const std::string&>().size() > kMaxNameBytes) read.tooLarge = true;
        else t.others.push_back(name.get<std::string>());
      }
    }
  }
  if (const auto started = body.find("startedAt"); started != body.end() && !started->is_null()) {
    t.startedAt = finiteNumber(*started);
    read.badType = read.badType || !started->is_number();
  }
  if (read.badType) return refused(failure(400, "Un champ n'a pas le bon type."));
  if (read.tooLarge) return refused(failure(413, "Un champ dépasse la taille permise."));
  // The text goes to piste.json with an empty track, which finish() later replaces; it is not part
  // of info.json.
  std::string trackText =
      json{{"text", text.value_or("")}, {"track", json::array()}}.dump(-1, ' ', false, json::error_handler_t::replace);
  // `t` is moved out when the handler runs, so it can serve one request only.
  return [this, t = std::move(t), trackText = std::move(trackText)](const HttpRequest& r) mutable {
    return create(r, std::move(t), trackText);
  };
}

HttpResponse TemoinService::create(const HttpRequest& request, Temoin t, const std::string& trackText) {
  if (auto refusal = admitCreation(request)) return *refusal;
  if (limits_.diskQuotaBytes > 0 && usedBytes() + trackText.size() > limits_.diskQuotaBytes)
    return failure(507, "Le serveur n'a plus de place pour les témoins.");

  const std::int64_t now = clock_.unixMs();
  std::string id;
  // An id unknown in memory may still be taken on the disk, by a folder that would not load or by
  // one from another relay.
  do id = randomHex(random_, kIdBytes);
  while (temoins_.count(id) || fs::exists(folderOf(id)));
  // The key leaves in this one answer and only its hash is stored, so it cannot be given out
  // again.
  const std::string owner = randomHex(random_, kOwnerBytes);
  t.ownerHash = sha256Hex(owner);
  t.createdAt = t.lastActivity = now;
  t.textBytes = trackText.size();
  std::error_code error;
  if (!fs::create_directory(folderOf(id), error) || ::chmod(folderOf(id).c_str(), 0700) != 0 ||
      !writeAtomically(folderOf(id) + "/piste.json", trackText) || !saveInfo(id, t)) {
    // Nothing is in the maps yet, so removing the folder undoes the creation, and the failure does
    // not count against the address.
    fs::remove_all(folderOf(id), error);
    return failure(507, "Le témoin n'a pas pu être enregistré sur le serveur.");
  }
  spentBy(request.address).starts.push_back(now);
  unfinishedBy_[request.address].push_back(id);
  startedFrom_[id] = request.address;
  temoins_[id] = std::move(t);
  return answer(201, {{"id", id}, {"owner", owner}});
}

HttpResponse TemoinService::lookUp(const HttpRequest& request) {
  const Temoin* t = watchable(idOf(request));
  if (!t) return notFound();
  return answer(200, {{"temoin", infoJson(*t)}});
}

HttpResponse TemoinService::prolong(const HttpRequest& request) {
  const std::string id = idOf(request);
  Temoin* t = watchable(id);
  if (!t) return notFound();
  if (!isOwner(*t, request)) return notOwner();
  const std::int64_t now = clock_.unixMs();
  Temoin changed = *t;
  // Added to the current expiry, not to the present time, so prolonging early loses nothing. The
  // cap stops repeated calls from going past the bound that load() accepts.
  changed.expiresAt = std::min(*t->expiresAt + kTemoinKeepMs, now + kTemoinFurthestMs);
  if (!saveInfo(id, changed)) return failure(507, "Le serveur n'a pas pu garder la nouvelle date.");
  *t = changed;
  return answer(200, {{"expiresAt", *t->expiresAt}});
}

HttpResponse TemoinService::remove(const HttpRequest& request) {
  const std::string id = idOf(request);
  refresh(id);
  // find() and not watchable(), so that the owner can also delete a témoin that is unfinished.
  const Temoin* t = find(id);
  if (!t) return notFound();
  if (!isOwner(*t, request)) return notOwner();
  drop(id);
  return answer(200, json::object());
}

// Ownership is tested before the state, so the answers below it reach the owner alone. finish()
// calls this again once the body is read.
std::optional<HttpResponse> TemoinService::admitFinish(const HttpRequest& head) {
  const Temoin* t = find(idOf(head));
  if (!t) return notFound();
  if (!isOwner(*t, head)) return notOwner();
  if (t->finished) return failure(409, "Ce témoin est déjà terminé.");
  if (t->videoBytes == 0) return failure(409, "Aucune vidéo reçue pour ce témoin.");
  // Only this témoin's own refused finishes count: others behind the same
  // address (a NAT, a TLS front) are not its owner.
  if (refusedFinishesOf(idOf(head)).refusals.size() >= static_cast<std::size_t>(limits_.perAddressPerHour))
    return failure(429, "Trop de fins refusées pour ce témoin : réessaie dans une heure.");
  return std::nullopt;
}

HttpRouter::Handler TemoinService::readFinish(const HttpRequest& request) {
  const json body = readBody(request.body);
  // value() would throw on a body that is not an object, hence the test. A missing duration
  // becomes null, which finiteNumber() turns down.
  const auto duration = body.is_object() ? finiteNumber(body.value("duration", json())) : std::nullopt;
  if (!duration || *duration <= 0 || *duration > kLongestSeconds)
    return refusedFinish(failure(400, "Il faut la durée en secondes (\"duration\")."));
  json trackPairs = json::array();
  if (const auto given = body.find("track"); given != body.end() && !given->is_null()) {
    if (given->is_array() && given->size() > kMaxTrackPairs)
      return refusedFinish(failure(413, "La piste dépasse " + std::to_string(kMaxTrackPairs) + " paires."));
    bool ok = given->is_array();
    if (ok) {
      for (const auto& pair : *given) {
        // One bad pair, such as [12.5] or [3, "mot"], refuses the whole track; it is not just left
        // out.
        if (!pair.is_array() || pair.size() != 2 || !finiteNumber(pair[0]) || !finiteNumber(pair[1])) {
          ok = false;
          break;
        }
        trackPairs.push_back(pair);
      }
    }
    if (!ok) return refusedFinish(failure(400, "La piste doit être une liste de paires [secondes, mot]."));
  }
  // The text stored at the start goes with the track.
  const auto previous = readFile(folderOf(idOf(request)) + "/piste.json");
  // If piste.json is missing or does not parse, the text becomes empty and the finish still goes
  // on.
  const json stored = previous ? readBody(*previous) : json();
  const auto text = stored.is_object() ? stored.find("text") : stored.end();
  std::string trackText =
      json{{"text", text != stored.end() && text->is_string() ? *text : json("")}, {"track", std::move(trackPairs)}}
          .dump(-1, ' ', false, json::error_handler_t::replace);
  return [this, duration = *duration, trackText = std::move(trackText)](const HttpRequest& r) {
    return finish(r, duration, trackText);
  };
}

HttpResponse TemoinService::finish(const HttpRequest& request, double duration, const std::string& trackText) {
  // Asked again because the témoin may have been removed or finished since the head was admitted.
  // Passing it also means that find() below returns a témoin.
  if (auto refusal = admitFinish(request)) return *refusal;
  const std::string id = idOf(request);
  Temoin* t = find(id);
  const std::string folder = folderOf(id);
  const int fd = ::open((folder + "/video.webm").c_str(), O_WRONLY | O_CLOEXEC);
  // Writes over the place the first piece left for the Duration in the header, so no byte after it
  // has to move.
  const bool durationWritten =
      fd >= 0 && writeAllAt(fd, webmDurationBytes(duration, t->nanosecondsPerTick), t->durationAt) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  Temoin done = *t;
  done.finished = true;
  done.duration = duration;
  done.expiresAt = clock_.unixMs() + kTemoinKeepMs;
  done.textBytes = trackText.size();
  // info.json goes last, as it alone marks the témoin finished: if an earlier step fails, the
  // témoin is still unfinished and the finish can be sent again.
  if (!durationWritten || !writeAtomically(folder + "/piste.json", trackText) || !saveInfo(id, done))
    return failure(507, "Le serveur n'a pas pu terminer ce témoin.");
  *t = done;
  return answer(200, {{"expiresAt", *t->expiresAt}});
}

HttpResponse TemoinService::video(const HttpRequest& request) {
  const std::string id = idOf(request);
  const Temoin* t = watchable(id);
  if (!t) return notFound();
  const int fd = ::open((folderOf(id) + "/video.webm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return notFound();
  auto file = std::make_shared<OpenFile>(fd);
  struct stat info {};
  // Measured on the open descriptor, so that the size and the bytes sent come from the same file.
  const std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;

  HttpResponse response;
  response.contentType = "video/webm";
  response.body.clear();
  response.headers = {{"Accept-Ranges", "bytes"}, {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "private, max-age=0"}};
  if (queryValue(request.query, "telecharger") == "1") {
    const std::string name = temoinFileName(t->title);
    std::string fallback;
    // For clients that do not know filename*: each byte outside ASCII becomes "_", so "é" gives
    // two. The exact name follows in percent-encoded UTF-8.
    for (const char c : name) fallback += (static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\') ? c : '_';
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fallback +
                                                             "\"; filename*=UTF-8''" + percentEncoded(name));
  }
  const auto header = request.headers.find("range");
  if (header == request.headers.end()) {
    response.status = 200;
    response.file = FilePart{file, 0, size};
    return response;
  }
  const auto range = byteRange(header->second, size);
  if (!range) {
    response.status = 416;
    response.contentType = "text/plain; charset=utf-8";
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  response.status = 206;
  response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->second) + "/" + std::to_string(size));
  // Both ends are included, so 200 to 299 makes 100 bytes.
  response.file = FilePart{file, range->first, range->second - range->first + 1};
  return response;
}

HttpResponse TemoinService::track(const HttpRequest& request) {
  const std::string id = idOf(request);
  if (!watchable(id)) return notFound();
  const int fd = ::open((folderOf(id) + "/piste.json").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return notFound();
  auto file = std::make_shared<OpenFile>(fd);
  struct stat info {};
  const std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // answer() is used for its type and headers; the "null" it wrote as body is cleared, as the file
  // is sent instead.
  HttpResponse response = answer(200, json());
  response.body.clear();
  response.file = FilePart{file, 0, size};
  return response;
}

StreamStart TemoinService::piece(const HttpRequest& request) {
  StreamStart start;
  const std::string id = idOf(request);
  Temoin* t = find(id);
  if (!t) {
    start.refusal = notFound();
    return start;
  }
  if (!isOwner(*t, request)) {
    start.refusal = notOwner();
    return start;
  }
  if (t->finished) {
    start.refusal = failure(409, "Ce témoin est déjà terminé.");
    return start;
  }
  // Offsets are in the sender's bytes, which know nothing of the header's growth. A piece must
  // start exactly here; otherwise the 409 below carries this size, so the sender knows where to go
  // on.
  const std::uint64_t size = t->videoBytes - t->headerGrowth;
  const auto offset = queryValue(request.query, "offset");
  const auto at = offset ? wholeNumber(*offset) : std::nullopt;
  if (!at) {
    start.refusal = failure(400, "Il faut la position du morceau (offset).");
    return start;
  }
  if (*at != size) {
    start.refusal = answer(409, {{"error", "Ce morceau ne suit pas ce que le serveur a reçu."}, {"size", size}});
    return start;
  }
  // An announced length lets a piece be refused before it is sent. Without a readable one,
  // PieceSink::write() still applies the movie, quota and share limits to what arrives, and
  // maxBytes carries the limit of a piece. That limit is tested first, so a huge number is turned
  // away before it is added to anything.
  if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
    const auto bytes = wholeNumber(length->second);
    if (bytes && *bytes > limits_.maxPieceBytes) {
      start.refusal = failure(413, "Un morceau ne dépasse pas 16 Mio.");
      return start;
    }
    if (bytes && size + *bytes > limits_.maxMovieBytes) {
      start.refusal = failure(413, "Ce témoin dépasse la taille permise.");
      return start;
    }
    if (bytes && limits_.diskQuotaBytes > 0 && usedBytes() + uploadingBytes_ + *bytes > limits_.diskQuotaBytes) {
      start.refusal = failure(507, "Le serveur n'a plus de place pour les témoins.");
      return start;
    }
    if (bytes && !withinShare(id, *bytes)) {
      start.refusal = shareSpent();
      return start;
    }
  }
  // No O_TRUNC: the earlier pieces are in this file, and the sink writes at its own position.
  const int fd = ::open((folderOf(id) + "/video.webm").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    start.refusal = failure(507, "Le serveur n'a pas pu écrire la vidéo.");
    return start;
  }
  t->lastActivity = clock_.unixMs();
  // One writer per témoin: an older piece still under way gives way.
  if (const auto older = writers_.find(id); older != writers_.end()) older->second->end();
  // `size` is 0 until a first piece has been counted, so a first piece sent again starts at 0 and
  // has its header read anew.
  auto sink = std::make_unique<PieceSink>(*this, id, std::make_shared<OpenFile>(fd), size == 0 ? 0 : t->videoBytes,
                                          size == 0);
  // A plain pointer, as the caller gets the ownership; end() takes it out again before the sink is
  // gone.
  writers_[id] = sink.get();
  start.sink = std::move(sink);
  start.maxBytes = limits_.maxPieceBytes;
  return start;
}

// An upload that was given up still counts here until sweep() drops it.
std::size_t TemoinService::unfinishedCount() const {
  return static_cast<std::size_t>(
      std::count_if(temoins_.begin(), temoins_.end(), [](const auto& t) { return !t.second.finished; }));
}

} // namespace lisorel::relay
