// The témoin service's routes take bodies from anyone: creations, pieces of a
// movie, finishes. Nothing may crash, hang or read out of bounds, every answer
// that says it is JSON must be, a piece is stored whole or not at all, and what
// the service keeps reads back the same after a restart.
//
// The input is parts separated by a line "#": the first is a creation's body,
// each other starts with what to do with the rest:
//   m  a piece at the stored size       o  a piece at the offset before ":"
//   c  a piece cut half-way             t  a piece taken over by a newer one
//   f  the end ("fin") with this body   C  another creation with this body
//   g  the témoin's details, video and track
//   p  prolong    d  delete    r  restart    s  an hour later, then a sweep
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "httprouter.h"
#include "random.h"
#include "temoinservice.h"

namespace {

using namespace lisorel::relay;
using nlohmann::json;
namespace fs = std::filesystem;

void check(bool holds) {
  if (!holds) std::abort();
}

// A folder of the fuzzer's own, in memory where the system has one, removed
// at exit (its name outlives every other static for that).
const std::string& dataFolder() {
  static const std::string* const path = [] {
    const std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    auto pattern = new std::string(parent + "/fuzz-relayhttp-XXXXXX");
    check(::mkdtemp(pattern->data()) != nullptr);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*path, ignored);
    });
    return pattern;
  }();
  return *path;
}

void checkAnswer(const HttpResponse& answer) {
  static const int known[] = {200, 201, 206, 400, 403, 404, 409, 413, 415, 416, 429, 503, 507};
  check(std::find(std::begin(known), std::end(known), answer.status) != std::end(known));
  if (answer.contentType == "application/json" && !answer.file) check(json::accept(answer.body));
}

class Service {
 public:
  Service() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dataFolder(), ignored)) fs::remove_all(entry.path(), ignored);
    restart();
  }

  void restart() {
    router_ = HttpRouter();
    service_ = std::make_unique<TemoinService>(
        dataFolder(),
        TemoinLimits{.maxMovieBytes = 200'000, .maxTextBytes = 2000, .maxPieceBytes = 64 * 1024,
                     .diskQuotaBytes = 400'000, .perAddressPerHour = 8},
        clock_, random_);
    service_->open();
    service_->addRoutes(router_);
  }

  HttpResponse ask(const std::string& method, const std::string& target, std::string body = "") {
    const auto question = target.find('?');
    HttpRequest request{method,
                        target.substr(0, question),
                        question == std::string::npos ? "" : target.substr(question + 1),
                        {{"x-temoin-owner", owner}, {"content-length", std::to_string(body.size())}},
                        std::move(body),
                        "192.0.2.9"};
    HttpResponse answer;
    if (const auto* stream = router_.stream(request)) {
      StreamStart start = (*stream)(request);
      answer = start.sink ? feed(*start.sink, request.body, start.maxBytes) : start.refusal;
    } else {
      answer = request.body.size() > router_.bodyLimit(request) ? HttpResponse{413} : router_.route(request);
    }
    checkAnswer(answer);
    return answer;
  }

  // A piece's body handed over in reads of a few sizes, as the server does.
  static HttpResponse feed(BodySink& sink, std::string_view body, std::uint64_t maxBytes) {
    if (body.size() > maxBytes) return HttpResponse{413};
    for (std::size_t at = 0, read = 1; at < body.size(); at += read, read = read * 7 % 65'536 + 1)
      if (auto answer = sink.write(body.substr(at, read))) return *answer;
    return sink.finish();
  }

  StreamStart startPiece(std::uint64_t offset) {
    HttpRequest request{"POST", "/temoin/" + id + "/morceau", "offset=" + std::to_string(offset),
                        {{"x-temoin-owner", owner}}, "", "192.0.2.9"};
    return (*router_.stream(request))(request);
  }

  void create(std::string body) {
    const HttpResponse made = ask("POST", "/temoin/", std::move(body));
    if (made.status != 201) return;
    const json answer = json::parse(made.body);
    id = answer.at("id");
    owner = answer.at("owner");
    growth_.reset();
  }

  // The stored size as the service tells it; none once it takes no pieces.
  std::optional<std::uint64_t> storedSize() {
    const HttpResponse told = ask("POST", "/temoin/" + id + "/morceau?offset=" + std::to_string(1ULL << 60), "x");
    if (told.status != 409) return std::nullopt;
    const json answer = json::parse(told.body);
    return answer.contains("size") ? std::optional<std::uint64_t>(answer["size"]) : std::nullopt;
  }

  // What is on the disk is what the service counts: nothing of a piece that
  // did not arrive whole, and a header that grew once and for all.
  void checkStored() {
    if (id.empty()) return;
    const auto size = storedSize();
    if (!size) return;
    std::error_code error;
    const std::uint64_t onDisk = fs::exists(dataFolder() + "/" + id + "/video.webm", error)
                                     ? fs::file_size(dataFolder() + "/" + id + "/video.webm", error)
                                     : 0;
    if (*size == 0) return check(onDisk == 0);
    check(onDisk >= *size);
    if (!growth_) growth_ = onDisk - *size;
    check(onDisk - *size == *growth_);
  }

  void advance(std::int64_t ms) { clock_.advance(ms); }
  void sweep() { service_->sweep(); }

  std::string id, owner;

 private:
  ManualClock clock_;
  CountingRandom random_;
  HttpRouter router_;
  std::unique_ptr<TemoinService> service_;
  std::optional<std::uint64_t> growth_;
};

std::vector<std::string_view> parts(std::string_view input) {
  std::vector<std::string_view> out;
  while (true) {
    const auto cut = input.find("\n#\n");
    out.push_back(input.substr(0, cut));
    if (cut == std::string_view::npos) return out;
    input.remove_prefix(cut + 3);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto steps = parts(std::string_view(reinterpret_cast<const char*>(data), size));
  Service s;
  s.create(std::string(steps[0]));
  for (std::size_t i = 1; i < steps.size() && i < 64; ++i) {
    if (steps[i].empty()) continue;
    const char what = steps[i][0];
    std::string rest(steps[i].substr(1));
    const std::string base = "/temoin/" + (s.id.empty() ? std::string(32, '0') : s.id);
    switch (what) {
      case 'm': s.ask("POST", base + "/morceau?offset=" + std::to_string(s.storedSize().value_or(0)), rest); break;
      case 'o': {
        const auto colon = rest.find(':');
        s.ask("POST", base + "/morceau?offset=" + rest.substr(0, colon),
              colon == std::string::npos ? "" : rest.substr(colon + 1));
        break;
      }
      case 'c':
      case 't': {
        if (s.id.empty()) break;
        const std::uint64_t at = s.storedSize().value_or(0);
        StreamStart older = s.startPiece(at);
        if (!older.sink) break;
        const std::string_view bytes(rest);
        if (older.sink->write(bytes.substr(0, bytes.size() / 2))) break;
        if (what == 't') {
          StreamStart newer = s.startPiece(at);
          if (!newer.sink) break;
          checkAnswer(Service::feed(*newer.sink, bytes, newer.maxBytes));
          const auto late = older.sink->write(bytes.substr(bytes.size() / 2));
          check(late && late->status == 409); // one writer at a time
        }
        break; // the older one is cut here
      }
      case 'f': s.ask("POST", base + "/fin", rest); break;
      case 'C': s.create(rest); break;
      case 'p': s.ask("POST", base + "/prolonger"); break;
      case 'd': s.ask("DELETE", base); break;
      case 'g':
        s.ask("GET", base);
        s.ask("GET", base + "/video?telecharger=1");
        s.ask("GET", base + "/piste");
        break;
      case 'r': {
        const HttpResponse before = s.ask("GET", base);
        s.restart();
        const HttpResponse after = s.ask("GET", base);
        check(before.status == after.status && before.body == after.body);
        break;
      }
      case 's':
        s.advance(3600 * 1000);
        s.sweep();
        break;
      default: break;
    }
    s.checkStored();
  }
  return 0;
}
