/*
 * Tests the recordings people upload piece by piece, from plain helpers up to the whole service.
 * The first tests call the helpers directly: route patterns, file names, byte ranges and the
 * rewriting of a WebM's start. The others send requests through a fixture, where a recording is
 * created, receives its pieces at growing offsets, is finished, and can then be read, prolonged or
 * deleted. Creation hands out an id, which is enough to read, and an owner token, which changes
 * need. Time moves only when a test advances the fixture's clock, and reopening the service over
 * the same folder plays a restart, often with other limits.
 */
#include "temoinfixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "webm.h"

namespace lisorel::relay::test {
namespace {

// A day in milliseconds, the unit of the clock and of the expiry dates. The LL keeps the products
// in 64 bits: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;

TEST(TemoinRouter, MatchesOneSegmentPerStar) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/temoin/*", "/temoin/abc", true},
      {"/temoin/*", "/temoin/", false},
      {"/temoin/*", "/temoin/abc/fin", false},
      {"/temoin/*/fin", "/temoin/abc/fin", true},
      {"/temoin/*/fin", "/temoin/abc/def/fin", false},
      {"/temoin/", "/temoin/abc/fin", true},
      {"/appel-mac.html", "/appel-mac.html", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpRouter::matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

// Slashes, control characters and quotes become single spaces, and dots or spaces at the ends go,
// so a title can neither name another folder nor break out of a quoted header value. A title with
// nothing left takes the default name. The long one is cut to 39 characters without a trailing
// space, as " de" would have made 42. The last title holds a right-to-left override, which could
// make a name display with a false extension.
TEST(TemoinNames, AreSafeFileNames) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Mon discours", "Mon discours.webm"},
      {"../../etc/passwd", "etc passwd.webm"},
      {"  a\tb\r\nc  ", "a b c.webm"},
      {"\"guillemets\";rm -rf", "guillemets ;rm -rf.webm"},
      {"", "Témoin.webm"},
      {"...", "Témoin.webm"},
      {"Un titre beaucoup trop long pour un nom de fichier ordinaire", "Un titre beaucoup trop long pour un nom.webm"},
      {"Zoé\xE2\x80\xAEgpj.exe", "Zoé gpj.exe.webm"},
  };
  for (const auto& c : cases) EXPECT_EQ(temoinFileName(c.title), c.name) << c.title;
}

// Both ends of a range are inclusive. An end past the last byte is clamped, and a suffix longer
// than the content means all of it. Several ranges, another unit, a reversed range and one that
// starts past the end all give the same empty result.
TEST(TemoinRanges, AreReadAsOneSatisfiableRange) {
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    const char* header;
    Range range;
  } cases[] = {
      {"bytes=0-99", Range{{0, 99}}},    {"bytes=100-", Range{{100, 999}}}, {"bytes=-100", Range{{900, 999}}},
      {"bytes=900-5000", Range{{900, 999}}}, {"bytes=1000-", std::nullopt},  {"bytes=5-2", std::nullopt},
      {"bytes=0-1,5-6", std::nullopt}, {"items=0-1", std::nullopt},       {"bytes=-0", std::nullopt},
      {"bytes=-5000", Range{{0, 999}}},
  };
  // With 1000 bytes the last position is 999, so "bytes=-100" starts at 1000 - 100 = 900 and
  // "bytes=1000-" is already one too far.
  for (const auto& c : cases) EXPECT_EQ(byteRange(c.header, 1000), c.range) << c.header;
}

TEST(TemoinWebm, TheRewrittenHeaderCarriesADurationPlayersRead) {
  const std::string& movie = liveWebm();
  ASSERT_TRUE(startsLikeWebm(movie));
  const auto start = prepareWebmStart(movie);
  ASSERT_TRUE(start);
  // The new start takes the place of the movie's first `replaces` bytes, and the rest follows
  // unchanged. The two lengths may differ, so offsets in the original do not hold in the result.
  std::string fixed = start->bytes + movie.substr(start->replaces);
  // The Duration is counted in the rewritten bytes and is patched in place, eight bytes for eight,
  // so nothing after it moves. Its value is in the movie's ticks: at 1,000,000 ns a tick, 3
  // seconds are 3000 ticks.
  fixed.replace(start->durationAt, 8, webmDurationBytes(3.0, start->nanosecondsPerTick));
  TempDir dir;
  const std::string file = dir.file("fixed.webm");
  std::ofstream(file, std::ios::binary) << fixed;
  const auto duration = probedDuration(file);
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 3.0, 0.01);
  // Seeking needs the positions of the seek head, which moved with Info.
  EXPECT_EQ(run("ffmpeg -v error -ss 2 -i " + file + " -f null - 2> " + dir.file("errors.txt")), 0);
  // ffmpeg can recover from damage and still exit with 0, so its error output has to be empty too.
  EXPECT_EQ(readBytes(dir.file("errors.txt")), "");

  EXPECT_FALSE(prepareWebmStart(movie.substr(0, 60))) << "Info not whole yet";
  EXPECT_FALSE(prepareWebmStart("not a movie at all"));
  std::string matroskaAudio = movie;
  // Four bytes replace four, so the sizes written in the header stay true and the refusal can only
  // come from the document type.
  matroskaAudio.replace(matroskaAudio.find("webm"), 4, "wxbm");
  EXPECT_FALSE(prepareWebmStart(matroskaAudio));

  // A segment claiming the largest known size cannot grow by Info's few bytes
  // without its size turning into garbage: it becomes of unknown size.
  std::string huge = movie;
  // These four bytes are the Segment's element ID; its eight-byte size starts right after them,
  // hence the + 4 below.
  const auto segmentAt = huge.find("\x18\x53\x80\x67");
  ASSERT_NE(segmentAt, std::string::npos);
  // The leading 01 says that the size takes eight bytes, which leaves 56 bits for the value. All
  // ones is reserved for "unknown", so FE at the end makes 2^56 - 2, the largest size that can be
  // stated.
  huge.replace(segmentAt + 4, 8, std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8));
  const auto grown = prepareWebmStart(huge);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->bytes.substr(segmentAt + 4, 8), std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
}

// Reads a finished recording in each of its forms with no owner token, as anyone who has the id
// may.
TEST_F(TemoinServiceTest, AFinishedTemoinIsServedWithItsDetailsVideoAndTrack) {
  const Made t = finished(3);
  EXPECT_EQ(t.id.size(), 32u);
  EXPECT_EQ(t.owner.size(), 64u);
  const HttpResponse info = get("/temoin/" + t.id);
  ASSERT_EQ(info.status, 200);
  // The whole object is compared, so a field added to the public details fails here, as would an
  // owner token that slipped in. The expiry can be compared exactly because the clock stands
  // still.
  EXPECT_EQ(body(info), json({{"temoin",
                               {{"title", "Mon discours"},
                                {"person", "Zoé"},
                                {"others", {"Léo"}},
                                {"startedAt", 1'700'000'000'000.0},
                                {"duration", 3.0},
                                {"expiresAt", clock.unixMs() + 30 * kDay}}}}));
  EXPECT_EQ(header(info, "Cache-Control"), "no-store");

  const HttpResponse whole = get("/temoin/" + t.id + "/video");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.contentType, "video/webm");
  EXPECT_EQ(header(whole, "X-Content-Type-Options"), "nosniff");
  // Without the query parameter used further down, the video carries no disposition and plays in
  // the page instead of being saved.
  EXPECT_EQ(header(whole, "Content-Disposition"), "");
  const std::string stored = sent(whole);
  EXPECT_EQ(stored, readBytes(video(t.id)));
  const auto duration = probedDuration(video(t.id));
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 3.0, 0.01);

  // Positions 10 to 19 are ten bytes, since both ends count; that is the substr(10, 10) below.
  const HttpResponse part = get("/temoin/" + t.id + "/video", {{"range", "bytes=10-19"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(header(part, "Content-Range"), "bytes 10-19/" + std::to_string(stored.size()));
  EXPECT_EQ(sent(part), stored.substr(10, 10));
  const HttpResponse beyond = get("/temoin/" + t.id + "/video", {{"range", "bytes=999999999-"}});
  EXPECT_EQ(beyond.status, 416);
  // A 416 still tells the real size, with a star in place of the range, so that the client can ask
  // again correctly.
  EXPECT_EQ(header(beyond, "Content-Range"), "bytes */" + std::to_string(stored.size()));

  const HttpResponse download = get("/temoin/" + t.id + "/video?telecharger=1");
  // The name is given twice: plainly quoted, and percent-encoded as UTF-8 for names that the
  // quoted form cannot carry.
  EXPECT_EQ(header(download, "Content-Disposition"),
            "attachment; filename=\"Mon discours.webm\"; filename*=UTF-8''Mon%20discours.webm");

  const HttpResponse track = get("/temoin/" + t.id + "/piste");
  EXPECT_EQ(json::parse(sent(track)), json({{"text", "Bonjour à tous"}, {"track", {{0.5, 0}, {1.5, 2}}}}));
}

TEST_F(TemoinServiceTest, UploadsAreRefusedAsTheyMustBe) {
  // The hourly limit is high enough that the refusals below get their own status and not 429. The
  // quota of 0 does not stop the pieces accepted further down, so it stands for no quota.
  reopen({.maxMovieBytes = 90'000, .maxTextBytes = 1000, .maxPieceBytes = 40'000, .diskQuotaBytes = 0,
          .perAddressPerHour = 20});
  const Made t = create();
  const std::string& movie = liveWebm();
  const std::string piece = "/temoin/" + t.id + "/morceau?offset=";
  const struct {
    const char* what;
    std::string path, body, owner;
    int status;
  } cases[] = {
      {"no owner", piece + "0", movie.substr(0, 1000), "", 403},
      {"a wrong owner", piece + "0", movie.substr(0, 1000), std::string(64, 'a'), 403},
      {"no offset", "/temoin/" + t.id + "/morceau", movie.substr(0, 1000), t.owner, 400},
      {"a wrong offset", piece + "5", movie.substr(0, 1000), t.owner, 409},
      {"not a WebM", piece + "0", std::string(1000, 'x'), t.owner, 415},
      {"a piece over the cap", piece + "0", movie.substr(0, 40'001), t.owner, 413},
      {"an unknown témoin", "/temoin/" + std::string(32, '0') + "/morceau?offset=0", movie.substr(0, 100), t.owner,
       404},
      {"a finish with nothing received", "/temoin/" + t.id + "/fin", R"({"duration":3})", t.owner, 409},
      {"a text over the cap", "/temoin/", json({{"text", std::string(1001, 't')}}).dump(), "", 413},
      {"a title of the wrong type", "/temoin/", R"({"title":5})", "", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.path, c.body, c.owner).status, c.status) << c.what;
  // The video file exists from creation on, empty; a refused piece must not leave even its first
  // bytes in it.
  EXPECT_EQ(std::filesystem::file_size(video(t.id)), 0u) << "nothing refused was kept";

  ASSERT_EQ(post(piece + "0", movie.substr(0, 30'000), t.owner).status, 200);
  // The same piece again, as from a sender that missed the first answer. The 409 carries the size
  // already stored, which is the offset to go on from.
  const HttpResponse behind = post(piece + "0", movie.substr(0, 30'000), t.owner);
  EXPECT_EQ(behind.status, 409);
  EXPECT_EQ(body(behind).value("size", 0), 30'000);
  EXPECT_EQ(post(piece + "30000", movie.substr(30'000), t.owner).status, 200);
  const std::size_t stored = movie.size();
  // The piece ends one byte over the movie's cap of 90,000. It tests that cap only while it stays
  // within the 40,000 of a single piece, so the movie must be longer than 50,000 bytes; and its
  // second piece above is accepted only if the movie is at most 70,000.
  EXPECT_EQ(post(piece + std::to_string(stored), std::string(90'001 - stored, 'v'), t.owner).status, 413)
      << "the movie's cap";
  EXPECT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":"3"})", t.owner).status, 400);
  EXPECT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":3,"track":[[1]]})", t.owner).status, 400);
  EXPECT_EQ(get("/temoin/" + t.id).status, 404) << "an unfinished témoin is not shown";
}

TEST_F(TemoinServiceTest, APieceCutOnTheWayIsNotKeptAndItsRetryIs) {
  const Made t = create();
  const std::string& movie = liveWebm();
  const std::size_t half = movie.size() / 2;
  const std::string piece = "/temoin/" + t.id + "/morceau?offset=";
  // Both kinds of piece are cut: the first, which holds the WebM header, and a later one added to
  // bytes already stored.
  for (const std::uint64_t offset : {std::uint64_t(0), std::uint64_t(half)}) {
    const std::string bytes = offset == 0 ? movie.substr(0, half) : movie.substr(half);
    StreamStart cut = startPiece(t.id, t.owner, offset);
    ASSERT_TRUE(cut.sink);
    // write() returns an answer only to refuse; an empty result means that the piece may go on.
    EXPECT_FALSE(cut.sink->write(std::string_view(bytes).substr(0, bytes.size() / 2)));
    // Dropping the sink without finish() gives up the piece. What it had written must be taken
    // back, or the retry at the same offset would get a 409.
    cut.sink.reset(); // the connection broke
    const HttpResponse retried = post(piece + std::to_string(offset), bytes, t.owner);
    EXPECT_EQ(retried.status, 200) << "at " << offset << ": " << retried.body;
  }
  ASSERT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":3})", t.owner).status, 200);
  const Made whole = finished();
  // Compared inside EXPECT_TRUE so that a failure does not print two whole movies. The duration is
  // written into the file, so both recordings need the same one to be equal.
  EXPECT_TRUE(readBytes(video(t.id)) == readBytes(video(whole.id))) << "as if nothing had been cut";
}

// The relay stopped (killed, the machine off) while a piece came: after the
// restart its sender goes on from what is stored, the first piece from its start.
TEST_F(TemoinServiceTest, APieceCutByARelayStopIsSentOnFromWhatIsStored) {
  const Made t = create();
  const std::string& movie = liveWebm();
  const std::size_t half = movie.size() / 2;
  for (const std::uint64_t offset : {std::uint64_t(0), std::uint64_t(half)}) {
    StreamStart cut = startPiece(t.id, t.owner, offset);
    ASSERT_TRUE(cut.sink);
    EXPECT_FALSE(cut.sink->write(std::string_view(movie).substr(offset, 20'000)));
    // The sink is still open here on purpose: destroying it first would take its bytes back, as
    // for a broken connection, and nothing would be left half written for the new service to find.
    reopen();
    const HttpResponse again = post("/temoin/" + t.id + "/morceau?offset=" + std::to_string(offset),
                                    offset == 0 ? movie.substr(0, half) : movie.substr(half), t.owner);
    // What the restarted service should hold. The 20,000 bytes of a cut first piece do not count,
    // so its sender starts again at 0; those of a later piece are kept, and the sender goes on
    // from half + 20,000.
    const std::uint64_t stored = offset == 0 ? 0 : half + 20'000;
    if (stored == offset) {
      EXPECT_EQ(again.status, 200) << again.body;
      continue;
    }
    ASSERT_EQ(again.status, 409) << again.body;
    EXPECT_EQ(body(again).value("size", std::uint64_t(0)), stored);
    EXPECT_EQ(
        post("/temoin/" + t.id + "/morceau?offset=" + std::to_string(stored), movie.substr(stored), t.owner).status,
        200);
  }
  ASSERT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":3})", t.owner).status, 200);
  const Made whole = finished();
  EXPECT_TRUE(readBytes(video(t.id)) == readBytes(video(whole.id))) << "as if the relay had not stopped";
}

// Two sinks are open on one recording at the same offset, as when a sender reconnects before its
// old connection is seen to be dead. The last one started wins.
TEST_F(TemoinServiceTest, ANewerPieceTakesOverFromOneStillUnderWay) {
  const Made t = create();
  const std::string& movie = liveWebm();
  const std::size_t half = movie.size() / 2;
  ASSERT_EQ(post("/temoin/" + t.id + "/morceau?offset=0", movie.substr(0, half), t.owner).status, 200);
  StreamStart older = startPiece(t.id, t.owner, half);
  ASSERT_TRUE(older.sink);
  EXPECT_FALSE(older.sink->write(std::string(1000, 'o')));
  StreamStart newer = startPiece(t.id, t.owner, half);
  ASSERT_TRUE(newer.sink);
  EXPECT_FALSE(newer.sink->write(movie.substr(half)));
  // The older sink learns that it lost only at its next write, which now returns a 409; its
  // finish() must fail in the same way.
  const auto late = older.sink->write(std::string(1000, 'o'));
  ASSERT_TRUE(late) << "the older piece is stopped";
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(older.sink->finish().status, 409);
  // The older sink goes while the newer one has written but not finished. Its clean-up must not
  // cut the file back to where its own piece began, as the newer piece's bytes are there now.
  older.sink.reset();
  EXPECT_EQ(body(newer.sink->finish()).value("size", 0u), movie.size());
  newer.sink.reset();
  ASSERT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":3})", t.owner).status, 200);
  const Made whole = finished();
  EXPECT_TRUE(readBytes(video(t.id)) == readBytes(video(whole.id))) << "the newer piece's bytes alone";
}

TEST_F(TemoinServiceTest, BodiesBeyondWhatTheCallPageSendsAreRefusedAndCountAgainstTheirSender) {
  reopen({.perAddressPerHour = 4});
  const Made t = create();
  const Made neighbour = create();
  for (const Made& each : {t, neighbour})
    ASSERT_EQ(post("/temoin/" + each.id + "/morceau?offset=0", liveWebm(), each.owner).status, 200);
  const std::string fin = "/temoin/" + t.id + "/fin";
  json pairs = json::array();
  // The <= makes 20,001 pairs, one over the limit.
  for (int i = 0; i <= 20'000; ++i) pairs.push_back({i, i});
  const struct {
    const char* what;
    std::string path, body;
    int status;
  } cases[] = {
      {"a text over 512 KiB", "/temoin/", json({{"text", std::string(512 * 1024 + 1, 't')}}).dump(), 413},
      {"a track of over 20 000 pairs", fin, json({{"duration", 30'000}, {"track", pairs}}).dump(), 413},
      {"a track whose last pair is bad", fin, R"({"duration":3,"track":[[0,1],[1,"deux"]]})", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.path, c.body, t.owner).status, c.status) << c.what;

  // Four refused finishes in the hour: this témoin is done for the hour, its
  // neighbour at the same address is not, nor are the address's creations.
  EXPECT_EQ(post(fin, "pas du JSON", t.owner).status, 400);
  EXPECT_EQ(post(fin, "{}", t.owner).status, 400);
  // A correct finish, refused all the same: the two bad tracks in the table and the two bodies
  // above have used up this recording's four.
  EXPECT_EQ(post(fin, R"({"duration":3})", t.owner).status, 429);
  EXPECT_EQ(post("/temoin/" + neighbour.id + "/fin", R"({"duration":3})", neighbour.owner).status, 200);
  EXPECT_EQ(post("/temoin/", "{}").status, 201);
  // Its three starts and its refused creation fill the address's hour.
  EXPECT_EQ(post("/temoin/", "{}").status, 429);
  HttpRequest elsewhere{"POST", "/temoin/", "", {}, "{}", "198.51.100.4"};
  EXPECT_EQ(send(elsewhere).status, 201) << "another address is not held back";
  // Exactly one hour on, the refused finishes no longer count and the same request goes through.
  clock.advance(3600 * 1000);
  EXPECT_EQ(post(fin, R"({"duration":3})", t.owner).status, 200);
}

TEST_F(TemoinServiceTest, TheDiskQuotaAndTheHourlyStartsAreKept) {
  // Below the movie's size, which depends on how many threads its encoder had.
  reopen({.diskQuotaBytes = liveWebm().size() - 1, .perAddressPerHour = 2});
  // Creating still works under this quota; it is the movie, one byte too large for it, that gets
  // the 507.
  const Made t = create();
  EXPECT_EQ(post("/temoin/" + t.id + "/morceau?offset=0", liveWebm(), t.owner).status, 507);
  create();
  EXPECT_EQ(post("/temoin/", "{}").status, 429);
  clock.advance(3600 * 1000);
  EXPECT_EQ(post("/temoin/", "{}").status, 201);
}

// Prolonging sets the expiry to 60 days from now and does not add to what is left. Right after the
// finish it gives 60 days, not 30 + 60; ten days later it gives 60 from that day. So repeated
// calls cannot push the end further ahead.
TEST_F(TemoinServiceTest, OnlyTheOwnerProlongsOrDeletesAndAtMostSixtyDaysAhead) {
  const Made t = finished();
  const std::string prolong = "/temoin/" + t.id + "/prolonger";
  EXPECT_EQ(post(prolong, "", "").status, 403);
  // The right token with one character more: a comparison of the first 64 characters alone would
  // let it through.
  EXPECT_EQ(post(prolong, "", t.owner + "x").status, 403);
  EXPECT_EQ(body(post(prolong, "", t.owner)).value("expiresAt", 0LL), clock.unixMs() + 60 * kDay);
  clock.advance(10 * kDay);
  EXPECT_EQ(body(post(prolong, "", t.owner)).value("expiresAt", 0LL), clock.unixMs() + 60 * kDay);

  EXPECT_EQ(remove(t.id, "").status, 403);
  EXPECT_EQ(remove(t.id, std::string(64, '0')).status, 403);
  EXPECT_EQ(remove(t.id, t.owner).status, 200);
  // Once deleted, even the owner gets 404 and not 403, as for an id that never existed.
  EXPECT_EQ(remove(t.id, t.owner).status, 404);
  EXPECT_EQ(get("/temoin/" + t.id).status, 404);
  EXPECT_FALSE(std::filesystem::exists(data.file(t.id)));
}

// Relays on one Redis share their data folder: each answers for the témoins
// another one filmed, prolonged or deleted, as that one does.
TEST_F(TemoinServiceTest, RelaysSharingTheDataFolderAnswerForEachOthersTemoins) {
  // A second service over the same folder, with its own router but the same clock, so expiry dates
  // from both can be compared.
  TemoinService other(data.path(), {}, clock, random);
  other.open();
  HttpRouter otherRouter;
  other.addRoutes(otherRouter);
  const auto there = [&](const std::string& method, const std::string& path, const std::string& owner = "") {
    HttpRequest r{method, path, "", {}, "", "192.0.2.8"};
    if (!owner.empty()) r.headers["x-temoin-owner"] = owner;
    return otherRouter.route(r);
  };
  const Made t = finished();
  const std::string path = "/temoin/" + t.id;
  // The details nest the expiry under "temoin", while the answer to a prolongation has it at the
  // top level; this reads the first form only.
  const auto expiry = [&](const HttpResponse& r) { return body(r)["temoin"].value("expiresAt", 0LL); };

  ASSERT_EQ(there("GET", path).status, 200) << "filmed through the other relay";
  EXPECT_EQ(body(there("GET", path)), body(get(path)));
  EXPECT_EQ(sent(there("GET", path + "/video")), readBytes(video(t.id)));
  clock.advance(1000);
  const HttpResponse prolonged = there("POST", path + "/prolonger", t.owner);
  ASSERT_EQ(prolonged.status, 200);
  EXPECT_EQ(expiry(get(path)), body(prolonged).value("expiresAt", 0LL)) << "prolonged through the other relay";
  // Past the first 30 days, the relay that filmed it keeps it for the 30 more.
  clock.advance(31 * kDay);
  // 31 days on, the first expiry has passed but not the prolonged one. The sweeping service did
  // not handle the prolongation itself, so going by the date it first knew would delete a
  // recording that is still alive.
  service->sweep();
  EXPECT_EQ(get(path).status, 200);
  EXPECT_EQ(there("DELETE", path, t.owner).status, 200);
  EXPECT_EQ(get(path).status, 404) << "deleted through the other relay";
}

TEST_F(TemoinServiceTest, TemoinsExpireAndIdleUploadsGo) {
  const Made done = finished();
  const Made idle = create();
  ASSERT_EQ(post("/temoin/" + idle.id + "/morceau?offset=0", liveWebm().substr(0, 20'000), idle.owner).status, 200);
  // One millisecond short of the hour, then exactly the hour: the limit itself already counts as
  // idle.
  clock.advance(3600 * 1000 - 1);
  service->sweep();
  EXPECT_TRUE(std::filesystem::exists(data.file(idle.id)));
  clock.advance(1);
  service->sweep();
  EXPECT_FALSE(std::filesystem::exists(data.file(idle.id))) << "an upload idle for an hour";
  EXPECT_EQ(get("/temoin/" + done.id).status, 200);

  // The finished recording is now 30 days and an hour old. Reading, playing and prolonging must
  // each check the expiry themselves, since no sweep has run since it passed.
  clock.advance(30 * kDay);
  EXPECT_EQ(get("/temoin/" + done.id).status, 404) << "expired even before the sweep";
  EXPECT_EQ(get("/temoin/" + done.id + "/video").status, 404);
  EXPECT_EQ(post("/temoin/" + done.id + "/prolonger", "", done.owner).status, 404);
  service->sweep();
  EXPECT_FALSE(std::filesystem::exists(data.file(done.id)));
  EXPECT_EQ(service->count(), 0u);
}

TEST_F(TemoinServiceTest, DamagedDetailsAreNotTrustedAndTheirFoldersTakeRoomUntilTheyAreLongUnchanged) {
  const Made t = finished();
  const json info = json::parse(readBytes(data.file(t.id + "/info.json")));
  const std::uint64_t stored = std::filesystem::file_size(video(t.id));
  // The patch replaces only the fields it names and keeps the others valid, so each case fails for
  // its one damaged value.
  const auto patched = [&info](const json& patch) {
    json changed = info;
    changed.merge_patch(patch);
    return changed.dump();
  };
  const struct {
    const char* what;
    std::string info; // empty: no info.json
  } cases[] = {
      {"a header that grew more than the movie", patched(json({{"headerGrowth", stored + 1}}))},
      {"a Duration beyond the movie", patched(json({{"durationAt", 1'000'000'000'000}}))},
      {"an expiry out of any range", patched(json({{"expiresAt", 1e300}}))},
      {"a negative size", patched(json({{"headerGrowth", -3}}))},
      {"a scale of zero", patched(json({{"scale", 0}}))},
      {"no JSON", "{\"owner\":"},
      {"no details", ""},
  };
  std::vector<std::string> damaged;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // 31 letters and one digit make the 32 characters of an id. That holds for up to ten cases; an
    // eleventh would give a longer id, and its 404 would prove nothing about the damage.
    const std::string id = std::string(31, 'd') + std::to_string(i);
    std::filesystem::copy(data.file(t.id), data.file(id), std::filesystem::copy_options::recursive);
    if (cases[i].info.empty()) std::filesystem::remove(data.file(id + "/info.json"));
    else std::ofstream(data.file(id + "/info.json"), std::ios::trunc) << cases[i].info;
    damaged.push_back(id);
  }
  // With the intact original gone, the count of 0 and the bytes measured below concern the damaged
  // folders alone.
  ASSERT_EQ(remove(t.id, t.owner).status, 200);
  reopen();
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(get("/temoin/" + damaged[i]).status, 404) << cases[i].what;
    // The token is the right one for the copied details, so the 404 comes from the damage and not
    // from a wrong owner.
    EXPECT_EQ(post("/temoin/" + damaged[i] + "/fin", R"({"duration":3})", t.owner).status, 404) << cases[i].what;
    EXPECT_TRUE(std::filesystem::exists(data.file(damaged[i]))) << cases[i].what << ": kept while it may be mended";
  }
  EXPECT_EQ(service->count(), 0u);
  const std::uint64_t taken = service->usedBytes();
  EXPECT_GE(taken, damaged.size() * stored) << "the folders take room from the quota";
  // The quota is set to just what the folders take. Nothing is left, so a new recording is refused
  // although the service counts none.
  reopen({.diskQuotaBytes = taken});
  EXPECT_EQ(post("/temoin/", "{}").status, 507);

  // Unchanged for longer than any témoin lives, they go.
  const auto longAgo = std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(clock.unixMs() - 61 * kDay)));
  // Starts at 1: the first folder keeps its recent dates and shows that age, not damage alone,
  // decides the removal. In the others both the files and the folder are set back, so that nothing
  // in them looks recent.
  for (std::size_t i = 1; i < damaged.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(data.file(damaged[i])))
      std::filesystem::last_write_time(entry.path(), longAgo);
    std::filesystem::last_write_time(data.file(damaged[i]), longAgo);
  }
  reopen();
  EXPECT_TRUE(std::filesystem::exists(data.file(damaged[0]))) << "changed of late";
  for (std::size_t i = 1; i < damaged.size(); ++i)
    EXPECT_FALSE(std::filesystem::exists(data.file(damaged[i]))) << cases[i].what;
}

TEST_F(TemoinServiceTest, AStoredTextThatIsNoTextIsLeftOutAtTheEnd) {
  const Made t = create();
  ASSERT_EQ(post("/temoin/" + t.id + "/morceau?offset=0", liveWebm(), t.owner).status, 200);
  // Overwrites the text stored at creation with valid JSON of the wrong type. The finish must
  // still succeed, with an empty text and the track it was sent.
  std::ofstream(data.file(t.id + "/piste.json"), std::ios::trunc) << R"({"text":["pas","un","texte"]})";
  ASSERT_EQ(post("/temoin/" + t.id + "/fin", R"({"duration":3,"track":[[0.5,0]]})", t.owner).status, 200);
  EXPECT_EQ(json::parse(sent(get("/temoin/" + t.id + "/piste"))), json({{"text", ""}, {"track", {{0.5, 0}}}}));
}

TEST_F(TemoinServiceTest, ARestartKeepsTemoinsAndNoTokenIsOnDisk) {
  const Made t = finished();
  const Made half = create();
  ASSERT_EQ(post("/temoin/" + half.id + "/morceau?offset=0", liveWebm().substr(0, 20'000), half.owner).status, 200);
  reopen();
  EXPECT_EQ(get("/temoin/" + t.id).status, 200);
  // A piece at offset 0 serves as a probe: it is refused because bytes are stored already, and the
  // refusal tells how many.
  EXPECT_EQ(body(post("/temoin/" + half.id + "/morceau?offset=0", "x", half.owner)).value("size", 0), 20'000)
      << "an upload goes on where it stopped";
  // The token still opens the recording after the restart, though the search below finds it in no
  // file: what is kept can check a token but does not contain it.
  EXPECT_EQ(post("/temoin/" + t.id + "/prolonger", "", t.owner).status, 200);

  struct stat folder {};
  ASSERT_EQ(::stat(data.path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = readBytes(entry.path().string());
    EXPECT_EQ(bytes.find(t.owner), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(half.owner), std::string::npos) << entry.path();
    struct stat file {};
    ::stat(entry.path().c_str(), &file);
    // The mask 0077 covers the rights of the group and of others, none of which may be set; the
    // owner's own bits are left open.
    EXPECT_EQ(file.st_mode & 0077, 0u) << entry.path();
  }
}

} // namespace
} // namespace lisorel::relay::test
