#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "httprouter.h"
#include "random.h"

namespace lisorel::relay {

class PieceSink;

struct TemoinLimits {
  std::uint64_t maxMovieBytes = std::uint64_t(4) << 30;
  std::uint64_t maxTextBytes = 512 * 1024;
  std::uint64_t maxPieceBytes = std::uint64_t(16) << 20;
  std::uint64_t diskQuotaBytes = 0; // 0: as much as the disk holds
  int perAddressPerHour = 20;       // témoins an address may start, and bodies it may have refused, in an hour
};

// With a disk quota, the unfinished témoins an address started hold at most
// this part of it: an upload left idle keeps its room for an hour.
inline constexpr std::uint64_t kUnfinishedShareOfQuota = 4; // a quarter
inline constexpr std::int64_t kTemoinKeepMs = 30LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kTemoinFurthestMs = 60LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kTemoinIdleUploadMs = 3600LL * 1000;
inline constexpr std::int64_t kTemoinSweepMs = 10LL * 60 * 1000;

// The témoin service under "/temoin/": the call page uploads the video of a
// call, and whoever has its link watches it for 30 days. Each témoin is a
// folder of the data folder: "info.json" (written atomically), "piste.json"
// (the read text and its time track) and "video.webm". Owner tokens are kept
// only as their SHA-256 and never logged. Runs on the relay's one thread.
class TemoinService {
 public:
  TemoinService(std::string folder, TemoinLimits limits, const Clock& clock, RandomSource& random);
  ~TemoinService();
  TemoinService(const TemoinService&) = delete;
  TemoinService& operator=(const TemoinService&) = delete;

  // Makes the folder (mode 0700) and reads the témoins it holds; throws
  // std::runtime_error, in French, when it cannot.
  void open();
  void addRoutes(HttpRouter& router);
  // Drops the témoins whose 30 days are over and the uploads idle for an hour.
  void sweep();

  std::size_t count() const { return temoins_.size(); }
  // The témoins begun and not yet finished.
  std::size_t unfinishedCount() const;
  std::uint64_t usedBytes() const;

  struct Temoin {
    std::string title, person;
    std::vector<std::string> others;
    std::optional<double> startedAt;
    std::string ownerHash; // SHA-256 of the owner token, hexadecimal
    std::int64_t createdAt = 0;
    std::int64_t lastActivity = 0;
    bool finished = false;
    std::optional<double> duration;
    std::optional<std::int64_t> expiresAt;
    // The stored header holds a Duration the sender's bytes lack.
    std::uint64_t headerGrowth = 0;
    std::uint64_t durationAt = 0;
    double nanosecondsPerTick = 1'000'000;
    std::uint64_t videoBytes = 0; // as stored
    std::uint64_t textBytes = 0;
    // Which "info.json" this instance read (file, size, time written): each
    // write puts a new file in place.
    std::array<std::int64_t, 3> infoStamp{};
  };

 private:
  // A creation and a finish are checked on their head, read off the relay's
  // thread, then done on it. A refused creation counts against its address; a
  // refused finish, which only the owner token reaches, against that témoin.
  std::optional<HttpResponse> admitCreation(const HttpRequest& head);
  HttpRouter::Handler readCreation(const HttpRequest& request);
  HttpResponse create(const HttpRequest& request, Temoin t, const std::string& trackText);
  std::optional<HttpResponse> admitFinish(const HttpRequest& head);
  HttpRouter::Handler readFinish(const HttpRequest& request);
  HttpResponse finish(const HttpRequest& request, double duration, const std::string& trackText);
  HttpRouter::Handler refused(HttpResponse answer);
  HttpRouter::Handler refusedFinish(HttpResponse answer);
  HttpResponse lookUp(const HttpRequest& request);
  HttpResponse prolong(const HttpRequest& request);
  HttpResponse remove(const HttpRequest& request);
  HttpResponse video(const HttpRequest& request);
  HttpResponse track(const HttpRequest& request);
  StreamStart piece(const HttpRequest& request);

  friend class PieceSink;
  // The témoin a request names, when it exists and has not expired.
  Temoin* find(const std::string& id);
  // The finished témoin a viewer asks for.
  Temoin* watchable(const std::string& id);
  // Relays on one Redis share the data folder: what another one made, ended,
  // prolonged or deleted there is read again before it is served or dropped.
  void refresh(const std::string& id);
  bool isOwner(const Temoin& temoin, const HttpRequest& request) const;
  std::string folderOf(const std::string& id) const;
  bool saveInfo(const std::string& id, const Temoin& temoin) const;
  void drop(const std::string& id);
  // False when its details cannot be read or do not hold together. At start, a
  // first piece cut by a stop of the relay is taken back.
  bool load(const std::string& id, bool starting = false);
  void keepUnreadable(const std::string& id);

  std::string folder_;
  TemoinLimits limits_;
  const Clock& clock_;
  RandomSource& random_;
  std::map<std::string, Temoin> temoins_;
  // When each address started its témoins, and had bodies refused, in the last hour.
  struct Spent {
    std::vector<std::int64_t> starts, refusals;
    // Forgets what is an hour old; false when nothing is left.
    bool keepLastHour(std::int64_t now);
  };
  std::map<std::string, Spent> spent_;
  Spent& spentBy(const std::string& address);
  // The finishes of each témoin refused in the last hour, by its id.
  std::map<std::string, Spent> refusedFinishes_;
  Spent& refusedFinishesOf(const std::string& id);
  // The témoins each address started in this run, while unfinished, and whether
  // `more` bytes for one of them stay within the address's share of the quota.
  std::map<std::string, std::vector<std::string>> unfinishedBy_;
  std::map<std::string, std::string> startedFrom_;
  bool withinShare(const std::string& id, std::uint64_t more);
  // The piece under way of each témoin that receives one, and the bytes of all
  // of them received but not yet counted.
  std::map<std::string, PieceSink*> writers_;
  std::uint64_t uploadingBytes_ = 0;
  // The folders of témoins that cannot be read: they take room all the same.
  struct Unreadable {
    std::uint64_t bytes = 0;
    std::int64_t lastChange = 0;
  };
  std::map<std::string, Unreadable> unreadable_;
};

// A file name for a témoin's video: the title made safe (no path or shell
// characters, white space runs as one space, at most 40 characters), then
// ".webm"; "Témoin.webm" without a title.
std::string temoinFileName(std::string_view title);

// A byte range of a "Range" header for a body of `size` bytes: [first, last].
// None for a header that asks for no satisfiable single range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view header, std::uint64_t size);

} // namespace lisorel::relay
