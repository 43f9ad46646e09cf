/*
 * Gives tests a témoin service on a temporary folder, driven through its router without a network,
 * and real movies to feed it. send() plays the server's part: it applies the size limits and
 * either streams the body into a sink or routes the whole request; get(), post() and remove()
 * build requests for it. create() and finished() take a témoin through its steps in order: made,
 * filled piece by piece, then closed with its duration and track.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "httprouter.h"
#include "random.h"
#include "relayprocess.h"
#include "temoinservice.h"

namespace lisorel::relay::test {

using nlohmann::json;

// A file that cannot be opened reads as an empty string, with no error.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A short WebM written the way a browser's recorder writes it: sizes unknown,
// no Duration. Made once per test run with ffmpeg.
inline const std::string& liveWebm() {
  static const std::string bytes = [] {
    TempDir dir;
    const std::string file = dir.file("live.webm");
    // Three seconds at 10 images a second, so some 30 images, with a tone as sound; finished()
    // gives the same 3 seconds as its default duration.
    const int status = run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=d=3:s=160x120:r=10 "
                           "-f lavfi -i sine=d=3 -c:v libvpx -b:v 100k -c:a libopus -live 1 -f webm " + file);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0) << "ffmpeg is needed (package ffmpeg)";
    return readBytes(file);
  }();
  return bytes;
}

// What ffprobe reads of a movie's length, in seconds; nothing when it finds none.
inline std::optional<double> probedDuration(const std::string& file) {
  TempDir dir;
  // Through a file, since run() gives back only the exit status.
  const std::string out = dir.file("duration.txt");
  if (run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + file + " > " + out) != 0)
    return std::nullopt;
  const std::string text = readBytes(out);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // When ffprobe knows no duration it prints N/A, of which strtod takes nothing, so `end` stays at
  // the start.
  return end == text.c_str() ? std::nullopt : std::optional<double>(value);
}

// The témoin service on a data folder of its own, reached through its routes.
class TemoinServiceTest : public ::testing::Test {
 protected:
  TemoinServiceTest() { reopen(); }

  // Folder, clock and random source are kept, so calling it again in a test acts as a restart of
  // the service on the data already there.
  void reopen(TemoinLimits limits = {}) {
    router = HttpRouter();
    service = std::make_unique<TemoinService>(data.path(), limits, clock, random);
    service->open();
    service->addRoutes(router);
  }

  // A request through the router; a streamed body is handed over in pieces of
  // `piece` bytes, as the server does.
  HttpResponse send(HttpRequest request, std::size_t piece = 64 * 1024) {
    if (request.address.empty()) request.address = "192.0.2.7";
    if (const auto* stream = router.stream(request)) {
      StreamStart start = (*stream)(request);
      if (!start.sink) return start.refusal;
      // Judged on the whole body before the first write, so a sink never gets part of a body that
      // is too large.
      if (request.body.size() > start.maxBytes) return {413, "text/plain", "trop grand"};
      // 150,000 bytes go as 65,536, 65,536 and 18,928. An answer from write() ends the request
      // early, without finish(); an empty body goes straight to finish().
      for (std::size_t at = 0; at < request.body.size(); at += piece)
        if (auto answer = start.sink->write(std::string_view(request.body).substr(at, piece))) return *answer;
      return start.sink->finish();
    }
    if (request.body.size() > router.bodyLimit(request)) return {413, "text/plain", "trop grand"};
    return router.route(request);
  }
  HttpResponse get(const std::string& path, std::map<std::string, std::string> headers = {}) {
    // "/temoin/x/morceau?offset=5" becomes the path "/temoin/x/morceau" and the query "offset=5";
    // with no question mark the whole text is the path.
    const auto question = path.find('?');
    HttpRequest r{"GET", path.substr(0, question), question == std::string::npos ? "" : path.substr(question + 1),
                  std::move(headers), "", ""};
    return send(r);
  }
  HttpResponse post(const std::string& path, const std::string& body, const std::string& owner = "") {
    const auto question = path.find('?');
    HttpRequest r{"POST", path.substr(0, question), question == std::string::npos ? "" : path.substr(question + 1),
                  {}, body, ""};
    if (!owner.empty()) r.headers["x-temoin-owner"] = owner;
    // No HTTP client is there to add this header, so it is set by hand.
    r.headers["content-length"] = std::to_string(body.size());
    return send(r);
  }
  // A piece's body left to the test to hand over, or to cut.
  StreamStart startPiece(const std::string& id, const std::string& owner, std::uint64_t offset) {
    // This goes around send(), so the address is filled in here and no size limit is applied. The
    // path must belong to a streamed route, as the pointer is followed unchecked.
    HttpRequest r{"POST", "/temoin/" + id + "/morceau", "offset=" + std::to_string(offset), {}, "", "192.0.2.7"};
    r.headers["x-temoin-owner"] = owner;
    return (*router.stream(r))(r);
  }
  HttpResponse remove(const std::string& id, const std::string& owner) {
    HttpRequest r{"DELETE", "/temoin/" + id, "", {}, "", ""};
    if (!owner.empty()) r.headers["x-temoin-owner"] = owner;
    return send(r);
  }

  // The id goes into the paths, the owner into the x-temoin-owner header of requests that change
  // the témoin.
  struct Made {
    std::string id, owner;
  };
  Made create(const json& fields = {{"title", "Mon discours"}, {"person", "Zoé"}, {"others", {"Léo"}},
                                    {"text", "Bonjour à tous"}, {"startedAt", 1'700'000'000'000.0}}) {
    const HttpResponse made = post("/temoin/", fields.dump());
    EXPECT_EQ(made.status, 201) << made.body;
    const json body = json::parse(made.body, nullptr, false);
    return {body.value("id", ""), body.value("owner", "")};
  }
  // A témoin with the whole live movie, in two pieces, then finished.
  Made finished(double duration = 3) {
    const Made t = create();
    const std::string& movie = liveWebm();
    // For an odd size the second piece is the longer: 1001 bytes make 500 and 501, and the second
    // offset is 500.
    const std::size_t half = movie.size() / 2;
    EXPECT_EQ(post("/temoin/" + t.id + "/morceau?offset=0", movie.substr(0, half), t.owner).status, 200);
    EXPECT_EQ(post("/temoin/" + t.id + "/morceau?offset=" + std::to_string(half), movie.substr(half), t.owner).status,
              200);
    const json fin = {{"duration", duration}, {"track", {{0.5, 0}, {1.5, 2}}}};
    EXPECT_EQ(post("/temoin/" + t.id + "/fin", fin.dump(), t.owner).status, 200);
    return t;
  }
  static json body(const HttpResponse& r) { return json::parse(r.body, nullptr, false); }
  std::string video(const std::string& id) const { return data.file(id + "/video.webm"); }
  // The bytes an answer sends: its body, or the part of the file it names.
  static std::string sent(const HttpResponse& r) {
    if (!r.file) return r.body;
    std::string bytes(static_cast<std::size_t>(r.file->length), '\0');
    // pread leaves the descriptor's own position alone. A short read shortens the result and a
    // failed one empties it, so a comparison with the expected bytes fails.
    const ssize_t n = ::pread(r.file->file->fd(), bytes.data(), bytes.size(), static_cast<off_t>(r.file->offset));
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
  }
  static std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [key, value] : r.headers)
      if (key == name) return value;
    return {};
  }

  TempDir data;
  ManualClock clock;
  SystemRandom random;
  HttpRouter router;
  // Declared last, so it is destroyed first, while the folder in `data` still exists.
  std::unique_ptr<TemoinService> service;
};

} // namespace lisorel::relay::test
