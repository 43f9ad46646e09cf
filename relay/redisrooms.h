#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "clock.h"
#include "hub.h"
#include "redisclient.h"

struct redisReply;

namespace lisorel::relay {

// Rooms shared by every relay instance on one Redis. Redis holds each room (its
// members, script, position and playback, with a version) and orders its steps:
// an instance commits a step only on the version it holds, and every instance
// with members in the room applies the steps in the order its channel brings
// them. Counters of connections, rooms and wrong codes live there too, so that the
// limits are those of one relay.
class RedisRooms final : public RoomBackend {
 public:
  RedisRooms(boost::asio::io_context& io, const Clock& clock, RandomSource& random, Limits limits, std::string ice,
             BackendListener& listener, RedisTarget redis, std::int64_t pingTimeoutMs);
  ~RedisRooms() override;

  // Connects; `done` gets an empty text, or why Redis cannot be reached.
  void start(std::function<void(const std::string& error)> done);
  // Waits a little for the steps under way (the last members leaving), then
  // takes this instance off Redis.
  void stop(std::function<void()> done);

  // Whether Redis answers now.
  bool up() const { return up_; }
  // The rooms this instance follows: those with members here, or on their way in.
  std::size_t roomCount() const { return replicas_.size(); }

  const std::string& instance() const override { return instance_; }
  void opened(const std::string& address) override;
  void closed(const std::string& address) override;
  void create(const Seat& seat) override;
  void join(const std::string& code, const Seat& seat) override;
  void leave(const std::string& code, const Owner& owner) override;
  void status(const std::string& code, const Owner& owner, const StatusFlags& flags) override;
  void forward(const std::string& code, const Owner& owner, const ClientMessage& message) override;

 private:
  // A message passed on, as it goes to Redis; `seq` orders those of its room.
  struct Forward {
    std::string code;
    std::uint64_t seq = 0;
    std::string key, field, value, head, tail;
  };
  struct Step {
    enum class Kind { join, leave, status, drop, rejoin };
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    Seat seat;
    Owner owner;
    StatusFlags flags;
    std::set<std::string> gone;
    std::vector<Member> locals; // rejoin: this instance's members, as it kept them while Redis was away
  };
  struct Replica {
    RoomCopy copy;
    enum class Phase { subscribing, loading, live, offline } phase = Phase::subscribing;
    bool creating = false;
    Seat creator;
    int attempts = 0;
    std::deque<std::string> early; // channel messages that came before the room was read
    std::deque<Step> steps;        // member changes, one at a time
    // The step under way: its commit was sent (busy), Redis answered it (answered)
    // with the version to wait for (awaiting), or that it lost the race (retry: the
    // step is decided again once that version is here). Each commit has its token,
    // so that a late answer to an older one is not taken for it.
    bool busy = false, answered = false, retry = false;
    std::uint64_t awaiting = 0;
    std::uint64_t token = 0;
    // Messages passed on while the room is read again, or that found it gone
    // from Redis: they go, in their order, once the room is back.
    std::map<std::uint64_t, Forward> held;
    std::uint64_t forwards = 0;
  };
  enum class Channel { subscribing, subscribed, unsubscribing, resubscribing };

  void connectBoth(std::function<void(const std::string&)> done);
  void becameUp();
  void lost(const std::string& reason);
  void retryLater();
  void heartbeat();

  void ask(const std::string& address, Ask what, std::function<void(std::optional<Refusal>)> then);
  void tryCreate(const Seat& seat, int attempt);
  Replica& replicaFor(const std::string& code);
  void subscribeRoom(const std::string& code);
  void channelMessage(std::string_view kind, std::string_view channel, std::string_view payload);
  void roomReady(const std::string& code);
  void load(const std::string& code);
  void loaded(const std::string& code, std::optional<RoomState> state);
  void commitCreate(const std::string& code);
  // What a step changes, told against this copy; refusals and "temoin-taken" go out here.
  std::optional<RoomChange> decide(const Replica& replica, const Step& step, bool offline);
  void runSteps(const std::string& code);
  void commit(const std::string& code, const RoomChange& change);
  void applied(const std::string& code, Replica& replica, const RoomChange& change);
  void stepDone(const std::string& code, Replica& replica);
  void applyLocally(const std::string& code, Replica& replica, RoomChange change);
  void enqueue(const std::string& code, Step step);
  void refuseJoins(Replica& replica, Refusal refusal);
  void settle(const std::string& code);
  // Counts a wrong code of the seat's address, then refuses the seat.
  void wrongCode(const Seat& seat);
  void dropGone(const std::set<std::string>& instances);
  // Makes the room again from this copy, its members in their places.
  void rebuild(const std::string& code, Replica& replica);
  // This instance's open connections from the address, as Redis counts them.
  void tellConnections(const std::string& address);
  void sendForwards();
  void sendForwardsLater();
  // Redis no longer held the room of this message: it waits for the room.
  void forgotten(Forward forward);
  void releaseHeld(Replica& replica);

  std::string roomKey(const std::string& code) const;

  boost::asio::io_context& io_;
  const Clock& clock_;
  RandomSource& random_;
  Limits limits_;
  std::string ice_;
  BackendListener& listener_;
  const std::int64_t pingTimeoutMs_;
  const std::string instance_;
  RedisClient commands_, channels_;
  boost::asio::steady_timer heartbeatTimer_, retryTimer_, stopTimer_;
  bool up_ = false, stopping_ = false;
  int retries_ = 0;
  bool heartbeatWaiting_ = false;
  std::int64_t heartbeatSentMs_ = 0;
  std::string forwardSha_;
  // The messages passed on in this turn, sent in one call at its end.
  std::vector<Forward> forwards_;
  bool forwardsPosted_ = false;
  std::unordered_map<std::string, Replica> replicas_;
  std::unordered_map<std::string, Channel> subscriptions_;
  std::unordered_map<std::string, int> connections_; // open connections here, by address
  std::set<std::string> reported_;                   // addresses whose count here Redis may hold
  int total_ = 0;
};

} // namespace lisorel::relay
