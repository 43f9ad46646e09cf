/*
 * Keeps rooms in Redis so that several relay instances share them, with a local replica of those
 * in use here. A change of members waits in the replica's queue of steps, is decided on the local
 * copy and is committed only on the same version in Redis; the copy follows when the published
 * change comes back on the room's channel. Messages between members skip that queue and go out in
 * batches. A replica goes from subscribing through loading to live, and is offline while Redis is
 * away, when the local copy alone counts. Afterwards a rejoin step puts this instance's members
 * back.
 */
#include "redisrooms.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include <boost/asio/post.hpp>

#include "roomcodec.h"

namespace lisorel::relay {

namespace asio = boost::asio;

namespace {

// The same text names a room's hash and its publish channel, so channelMessage gets the code back
// by cutting this prefix off.
const std::string kRoomPrefix = "lisorel:room:";
// A key with a short life that heartbeat keeps renewing. kAdmit and kGone take an instance for
// dead once its key is missing.
const std::string kInstancePrefix = "lisorel:instance:";
const std::string kTotalKey = "lisorel:connections";

// A hash with one field per instance. Each instance writes its own field, so none can spoil
// another's count.
std::string connectionsKey(const std::string& address) { return "lisorel:connections:" + address; }
std::string createdKey(const std::string& address) { return "lisorel:created:" + address; }
std::string wrongKey(const std::string& address) { return "lisorel:wrong:" + address; }
std::string lockKey(const std::string& address) { return "lisorel:locked:" + address; }

// How many of the rooms in an address's own set Redis still holds as made by
// that address, empty ones too: a room counts until it goes. The others leave
// the set. Only the address's rooms are looked at, never every room.
const std::string kRoomsOf = R"lua(
local function roomsOf(set, prefix, address)
  local n = 0
  for _, code in ipairs(redis.call('SMEMBERS', set)) do
    if redis.call('HGET', prefix .. code, 'creator') == address then n = n + 1
    else redis.call('SREM', set, code) end
  end
  return n
end
)lua";

// The open connections of an address and in all, counted by live instances only;
// for a create, the rooms the address made that are still there; whether it is
// locked out.
const std::string kAdmit = kRoomsOf + R"lua(
local function live(key)
  local sum = 0
  local all = redis.call('HGETALL', key)
  for i = 1, #all, 2 do
    if redis.call('EXISTS', ARGV[1] .. all[i]) == 1 then sum = sum + tonumber(all[i + 1])
    else redis.call('HDEL', key, all[i]) end
  end
  return sum
end
local rooms = 0
if ARGV[3] == 'create' then rooms = roomsOf(KEYS[4], ARGV[2], ARGV[4]) end
return {live(KEYS[1]), live(KEYS[2]), rooms, redis.call('EXISTS', KEYS[3])}
)lua";

// A new room under a code nobody holds: 1; 0 when the code is taken; -1 when its
// creator already has as many rooms as the limit (0: none), counted again here
// so that creates racing on several instances get no more.
const std::string kCreate = kRoomsOf + R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
local limit = tonumber(ARGV[7])
if limit > 0 and roomsOf(KEYS[2], ARGV[8], ARGV[3]) >= limit then return -1 end
redis.call('HSET', KEYS[1], 'v', ARGV[6], 'members', ARGV[1], 'n', ARGV[2], 'creator', ARGV[3])
for i = 9, #ARGV, 2 do redis.call('HSET', KEYS[1], ARGV[i], ARGV[i + 1]) end
redis.call('PEXPIRE', KEYS[1], ARGV[4])
redis.call('SADD', KEYS[2], ARGV[5])
redis.call('PEXPIRE', KEYS[2], 86400000)
return 1
)lua";

// A change of members, made only on the version the instance decided it on.
const char* const kCommit = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return {-1, 0} end
local v = tonumber(redis.call('HGET', KEYS[1], 'v'))
if v ~= tonumber(ARGV[1]) then return {-2, v} end
v = v + 1
redis.call('HSET', KEYS[1], 'v', string.format('%d', v), 'members', ARGV[2], 'n', ARGV[3])
redis.call('PEXPIRE', KEYS[1], ARGV[4])
redis.call('PUBLISH', ARGV[5], string.format('%d', v) .. '\n' .. ARGV[6])
return {v, v}
)lua";

// Messages passed on, each on its room's channel (its key) with what it leaves
// stored in the room: four arguments each, the stored field, its value, the head
// and the tail of the step. Answers for each its room's new version, or 0 when
// Redis no longer holds the room.
const char* const kForward = R"lua(
local versions = {}
for i = 1, #KEYS do
  local a = (i - 1) * 4
  local v = redis.call('HINCRBY', KEYS[i], 'v', 1)
  if v == 1 then
    -- A room starts at version 1: there was none, and the one just made goes.
    redis.call('DEL', KEYS[i])
    v = 0
  else
    if ARGV[a + 1] ~= '' then redis.call('HSET', KEYS[i], ARGV[a + 1], ARGV[a + 2]) end
    redis.call('PUBLISH', KEYS[i], string.format('%d', v) .. '\n' .. ARGV[a + 3] .. ARGV[a + 2] .. '\n' .. ARGV[a + 4])
  end
  versions[i] = v
end
return versions
)lua";

// Messages passed on in one turn go to Redis together, up to this many.
constexpr std::size_t kForwardsPerCall = 128;

// Counts an address's wrong codes. The first one starts the window, and reaching the limit
// replaces the count by a lock of the same length. With a limit of 5, the fifth wrong code inside
// the window sets the lock, and counting starts from nothing afterwards.
const char* const kWrong = R"lua(
local n = redis.call('INCR', KEYS[1])
if n == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
if n >= tonumber(ARGV[1]) then
  redis.call('SET', KEYS[2], '1', 'PX', ARGV[2])
  redis.call('DEL', KEYS[1])
end
return n
)lua";

// Answers those of the given instance ids whose key has expired or was deleted. The ids start at
// the second argument, after the key prefix.
const char* const kGone = R"lua(
local gone = {}
for i = 2, #ARGV do
  if redis.call('EXISTS', ARGV[1] .. ARGV[i]) == 0 then table.insert(gone, ARGV[i]) end
end
return gone
)lua";

// No reply, another type, a short array and a non-integer element all read as 0, which can't be
// told from a real 0.
long long integerAt(const redisReply* reply, std::size_t i) {
  if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements <= i) return 0;
  const redisReply* e = reply->element[i];
  return e->type == REDIS_REPLY_INTEGER ? e->integer : 0;
}

// This instance's members first where they stood, then those Redis does not know.
std::vector<Member> rejoined(const std::vector<Member>& remote, const std::vector<Member>& locals,
                             const std::string& instance) {
  // Say Redis lists A and C of this instance and B of another, while A and D are here: the result
  // is A, B, D. C goes because this instance no longer has it, and D is added at the end.
  std::vector<Member> members;
  for (const auto& m : remote) {
    const auto mine = std::find_if(locals.begin(), locals.end(), [&](const Member& l) { return l.id == m.id; });
    if (mine != locals.end()) members.push_back(*mine);
    else if (m.owner.instance != instance) members.push_back(m);
  }
  for (const auto& l : locals)
    if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.id == l.id; }))
      members.push_back(l);
  return members;
}

// A snapshot for a rejoin step. It has to be taken before the room is read again, because loaded
// overwrites the replica's state.
std::vector<Member> localMembers(const RoomState& state, const std::string& instance) {
  std::vector<Member> locals;
  for (const auto& m : state.members)
    if (m.owner.instance == instance) locals.push_back(m);
  return locals;
}

} // namespace

RedisRooms::RedisRooms(asio::io_context& io, const Clock& clock, RandomSource& random, Limits limits, std::string ice,
                       BackendListener& listener, RedisTarget redis, std::int64_t pingTimeoutMs)
    : io_(io),
      clock_(clock),
      random_(random),
      limits_(limits),
      ice_(std::move(ice)),
      listener_(listener),
      pingTimeoutMs_(pingTimeoutMs),
      instance_(makeParticipantId(random)),
      commands_(io, redis),
      channels_(io, std::move(redis)),
      heartbeatTimer_(io),
      retryTimer_(io),
      stopTimer_(io) {
  // Both connections report to the same handler. The first report turns up_ off, so one from the
  // other connection is ignored.
  commands_.onLost([this](const std::string& reason) { lost(reason); });
  // Every command goes after the messages passed on before it.
  commands_.beforeEachCommand([this] { sendForwards(); });
  channels_.onLost([this](const std::string& reason) { lost(reason); });
  channels_.onMessage([this](std::string_view kind, std::string_view channel, std::string_view payload) {
    channelMessage(kind, channel, payload);
  });
}

RedisRooms::~RedisRooms() = default;

std::string RedisRooms::roomKey(const std::string& code) const { return kRoomPrefix + code; }

// A failure here is handed to the caller and no retry is started; retries begin once a connection
// that was up is lost.
void RedisRooms::start(std::function<void(const std::string&)> done) {
  connectBoth([this, done](const std::string& error) {
    if (error.empty()) becameUp();
    done(error);
  });
}

// The three stages follow each other: commands, channels, then the forward script. An empty error
// means that all three worked. A failure at a later stage closes what was opened before it, so the
// next attempt starts from nothing.
void RedisRooms::connectBoth(std::function<void(const std::string&)> done) {
  commands_.connect(std::chrono::seconds(2), [this, done](const std::string& error) {
    if (!error.empty()) return done(error);
    channels_.connect(std::chrono::seconds(2), [this, done](const std::string& error) {
      if (!error.empty()) {
        commands_.disconnect();
        return done(error);
      }
      // The answer is the script's SHA-1, by which sendForwards calls it, so that the script's
      // text doesn't travel with each batch.
      commands_.command({"SCRIPT", "LOAD", kForward}, [this, done](redisReply* reply) {
        if (!reply || reply->type != REDIS_REPLY_STRING) {
          commands_.disconnect();
          channels_.disconnect();
          return done(reply && reply->type == REDIS_REPLY_ERROR ? reply->str : "pas de réponse");
        }
        forwardSha_.assign(reply->str, reply->len);
        done("");
      });
    });
  });
}

// Runs after the first connection and after each reconnection. At a reconnection the replicas are
// still the offline copies, and each has to be subscribed and read again before it is live.
void RedisRooms::becameUp() {
  up_ = true;
  retries_ = 0;
  // A beat left unanswered by the old connection must not count as lateness on the new one.
  heartbeatWaiting_ = false;
  // What this instance holds, told again: Redis may have lost it all, or kept
  // counts of connections that closed meanwhile.
  std::set<std::string> addresses = reported_;
  // reported_ adds the addresses Redis was told of that may have no connection left here;
  // tellConnections deletes their field.
  for (const auto& [address, count] : connections_) addresses.insert(address);
  for (const auto& address : addresses) tellConnections(address);
  heartbeatTimer_.cancel();
  heartbeat();
  std::vector<std::string> codes;
  for (auto& [code, replica] : replicas_) codes.push_back(code);
  for (const auto& code : codes) {
    Replica& r = replicas_.at(code);
    r.phase = Replica::Phase::subscribing;
    // Put first, so that it is decided before other steps on the state read from Redis, which may
    // lack the members of this instance.
    Step rejoin(Step::Kind::rejoin);
    rejoin.locals = localMembers(r.copy.state, instance_);
    r.steps.push_front(std::move(rejoin));
    subscribeRoom(code);
  }
}

// Switches the instance to working alone: creations and joins in progress are refused, while
// members already here keep their rooms. Calls made while already down or stopping do nothing.
void RedisRooms::lost(const std::string& reason) {
  if (!up_ || stopping_) return;
  up_ = false;
  std::cerr << "lisorel-relay : Redis perdu (" << reason << "), les séances de cette instance continuent entre elles\n";
  commands_.disconnect();
  channels_.disconnect();
  // Subscriptions end with their connection. Cleared here, they make subscribeRoom ask again after
  // the reconnection.
  subscriptions_.clear();
  std::vector<std::string> codes;
  for (auto& [code, replica] : replicas_) codes.push_back(code);
  for (const auto& code : codes) {
    Replica& r = replicas_.at(code);
    // The creator is not a member yet, so there is no room to carry on. If Redis did create it,
    // nothing here renews the key and it expires after emptyRoomMs.
    if (r.creating) {
      listener_.refused(r.creator.owner.connection, Refusal::serverFull);
      replicas_.erase(code);
      continue;
    }
    refuseJoins(r, Refusal::serverFull);
    r.phase = Replica::Phase::offline;
    r.busy = r.answered = r.retry = false;
    // A reply to the commit under way no longer matches the token, so it can't finish a step that
    // is decided again below.
    ++r.token;
    r.early.clear();
    // The step under way is still at the front and is taken along with the others. As the phase is
    // offline now, enqueue decides each of them on the local copy at once.
    auto steps = std::move(r.steps);
    r.steps.clear();
    // Leaves and statuses still count here; the room hears of them once Redis is back.
    for (auto& step : steps) enqueue(code, std::move(step));
    settle(code);
  }
  retryLater();
}

void RedisRooms::retryLater() {
  if (stopping_) return;
  // The wait doubles from 200 ms: 400, 800, 1600, 3200, then 6400 cut to 5000. Limiting the
  // exponent to 5 also keeps the shift from growing with the number of attempts.
  const auto delay = std::chrono::milliseconds(std::min<std::int64_t>(200LL << std::min(retries_, 5), 5000));
  ++retries_;
  retryTimer_.expires_after(delay);
  retryTimer_.async_wait([this](boost::system::error_code ec) {
    if (ec || stopping_) return;
    connectBoth([this](const std::string& error) {
      if (!error.empty()) return retryLater();
      std::cerr << "lisorel-relay : Redis retrouvé\n";
      becameUp();
    });
  });
}

// One beat renews this instance's key and its rooms, looks for dead instances and sets the timer
// for the next beat. It also notices a Redis that has stopped answering on a connection that is
// still open.
void RedisRooms::heartbeat() {
  if (!up_ || stopping_) return;
  const std::int64_t now = clock_.steadyMs();
  if (heartbeatWaiting_ && now - heartbeatSentMs_ > std::max<std::int64_t>(pingTimeoutMs_ / 2, 1000))
    return lost("Redis ne répond plus");
  // Timed from the oldest beat not answered yet.
  if (!heartbeatWaiting_) heartbeatSentMs_ = now;
  heartbeatWaiting_ = true;
  // With a ping time-out of 6000 ms the key lives for 3000 ms and a beat comes every 1000 ms, so a
  // beat that is late or missing does not make this instance look dead.
  const std::string ttl = std::to_string(pingTimeoutMs_ / 2);
  const std::string count = std::to_string(total_);
  // A null reply leaves the flag set; another reply, even an error, shows that Redis answers.
  commands_.command({"SET", kInstancePrefix + instance_, count, "PX", ttl},
                    [this](redisReply* reply) { heartbeatWaiting_ = reply == nullptr; });
  const std::string roomTtl = std::to_string(limits_.emptyRoomMs);
  std::set<std::string> others;
  for (const auto& [code, r] : replicas_) {
    if (r.phase != Replica::Phase::live) continue;
    // Members here keep the room's key alive. Once no instance renews it, the room stays for
    // emptyRoomMs, in which somebody can still come back.
    if (r.copy.hasLocalMembers(instance_)) commands_.command({"PEXPIRE", roomKey(code), roomTtl}, nullptr);
    for (const auto& m : r.copy.state.members)
      if (m.owner.instance != instance_) others.insert(m.owner.instance);
  }
  if (!others.empty()) {
    std::vector<std::string> arguments = {"EVAL", kGone, "0", kInstancePrefix};
    arguments.insert(arguments.end(), others.begin(), others.end());
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    commands_.command(views, [this](redisReply* reply) {
      // An empty array means that the instances asked about are all alive.
      if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0) return;
      std::set<std::string> gone;
      for (std::size_t i = 0; i < reply->elements; ++i)
        gone.emplace(reply->element[i]->str, reply->element[i]->len);
      dropGone(gone);
    });
  }
  // An instance that dies leaves its members for at most two thirds of the ping time-out.
  heartbeatTimer_.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(pingTimeoutMs_ / 6, 20)));
  // A cancelled wait ends the chain of beats. becameUp relies on this when it cancels the timer
  // before starting a new chain.
  heartbeatTimer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) heartbeat();
  });
}

// The codes are gathered before the steps are queued, because enqueue can end in settle, which
// erases from the map walked here. Several instances may queue the same drop: the version check
// lets one through, and the others decide theirs again on the changed room.
void RedisRooms::dropGone(const std::set<std::string>& instances) {
  std::vector<std::string> codes;
  for (const auto& [code, r] : replicas_) {
    if (std::any_of(r.copy.state.members.begin(), r.copy.state.members.end(),
                    [&](const Member& m) { return instances.count(m.owner.instance) > 0; }))
      codes.push_back(code);
  }
  for (const auto& code : codes) {
    Step drop(Step::Kind::drop);
    drop.gone = instances;
    enqueue(code, std::move(drop));
  }
}

void RedisRooms::stop(std::function<void()> done) {
  auto finish = [this, done] {
    // From here on lost and retryLater do nothing, so closing the connections can't start a
    // reconnection.
    stopping_ = true;
    heartbeatTimer_.cancel();
    retryTimer_.cancel();
    stopTimer_.cancel();
    if (!up_) return done();
    // Deleting the key lets other instances see this one as gone at their next beat, without
    // waiting for the key to expire.
    commands_.command({"DEL", kInstancePrefix + instance_}, [this, done](redisReply*) {
      commands_.command({"HDEL", kTotalKey, instance_}, nullptr);
      commands_.disconnect();
      channels_.disconnect();
      done();
    });
  };
  // The members that were here leave first, within a second.
  auto pending = std::make_shared<std::function<void(int)>>();
  *pending = [this, finish, pending](int left) {
    // A room is unfinished while a commit waits for its answer or steps are queued. If Redis is
    // away there is nothing to wait for, so stopping goes ahead.
    const bool busy = std::any_of(replicas_.begin(), replicas_.end(),
                                  [](const auto& item) { return item.second.busy || !item.second.steps.empty(); });
    if (!busy || left == 0 || !up_) {
      finish();
      *pending = nullptr;
      return;
    }
    // Twenty waits of 50 ms make up the second.
    stopTimer_.expires_after(std::chrono::milliseconds(50));
    stopTimer_.async_wait([pending, left](boost::system::error_code) {
      if (*pending) (*pending)(left - 1);
    });
  };
  (*pending)(20);
}

// The counts here are kept up even without Redis; becameUp tells them once it is back.
void RedisRooms::opened(const std::string& address) {
  ++connections_[address];
  ++total_;
  if (up_) tellConnections(address);
}

void RedisRooms::closed(const std::string& address) {
  // An entry that falls to zero is removed, since tellConnections takes a missing entry as the
  // sign to delete the field in Redis.
  if (const auto found = connections_.find(address); found != connections_.end() && --found->second <= 0)
    connections_.erase(found);
  --total_;
  if (up_) tellConnections(address);
}

void RedisRooms::tellConnections(const std::string& address) {
  // The whole count each time, not a step: one that got lost on the way, or was
  // never sent while Redis was away, is put right by the next.
  const auto found = connections_.find(address);
  if (found == connections_.end()) {
    commands_.command({"HDEL", connectionsKey(address), instance_}, nullptr);
    reported_.erase(address);
  } else {
    const std::string n = std::to_string(found->second);
    commands_.command({"HSET", connectionsKey(address), instance_, n}, nullptr);
    // 86400000 ms is one day, counted anew from each report.
    commands_.command({"PEXPIRE", connectionsKey(address), "86400000"}, nullptr);
    reported_.insert(address);
  }
  const std::string total = std::to_string(total_);
  commands_.command({"HSET", kTotalKey, instance_, total}, nullptr);
}

// Gets the counts from Redis in one script and leaves the verdict to admit. Without Redis, or with
// a reply of another shape, the answer is a refusal: nobody is let in on unknown counts.
void RedisRooms::ask(const std::string& address, Ask what, std::function<void(std::optional<Refusal>)> then) {
  if (!up_) return then(Refusal::serverFull);
  // The script reads these by position: four keys (the address's connections, the total, the lock,
  // the rooms created), then the two prefixes, the kind of request and the address.
  commands_.command({"EVAL", kAdmit, "4", connectionsKey(address), kTotalKey, lockKey(address), createdKey(address),
                     kInstancePrefix, kRoomPrefix, what == Ask::create ? "create" : "join", address},
                    [this, what, then](redisReply* reply) {
                      if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 4)
                        return then(Refusal::serverFull);
                      AddressCounts counts;
                      counts.connections = static_cast<int>(integerAt(reply, 0));
                      counts.total = static_cast<int>(integerAt(reply, 1));
                      counts.openRooms = static_cast<int>(integerAt(reply, 2));
                      counts.lockedOut = integerAt(reply, 3) != 0;
                      then(admit(limits_, counts, what));
                    });
}

void RedisRooms::create(const Seat& seat) {
  ask(seat.address, Ask::create, [this, seat](std::optional<Refusal> refusal) {
    if (refusal) return listener_.refused(seat.owner.connection, *refusal);
    tryCreate(seat, 0);
  });
}

// Tries one code, and calls itself with the next attempt number when that code is taken, here or
// in Redis. After eight codes, attempts 0 to 7, the creator is refused.
void RedisRooms::tryCreate(const Seat& seat, int attempt) {
  if (!up_ || attempt >= 8) return listener_.refused(seat.owner.connection, Refusal::serverFull);
  const std::string code = makeRoomCode(random_);
  if (replicas_.count(code)) return tryCreate(seat, attempt + 1);
  Replica& r = replicas_[code];
  r.copy.state.code = code;
  r.copy.state.creator = seat.address;
  // Makes roomReady create the room where it would otherwise read it, and keeps settle from
  // erasing a replica that has no member yet.
  r.creating = true;
  r.creator = seat;
  r.attempts = attempt;
  // The channel comes before the room, so that the instance is already listening when the first
  // change to the room is published.
  subscribeRoom(code);
}

void RedisRooms::join(const std::string& code, const Seat& seat) {
  ask(seat.address, Ask::join, [this, code, seat](std::optional<Refusal> refusal) {
    if (refusal) return listener_.refused(seat.owner.connection, *refusal);
    if (!up_) return listener_.refused(seat.owner.connection, Refusal::serverFull);
    // A replica is made even for a code that may not exist. The join waits in its queue until the
    // room has been read; if there is none, loaded refuses it and settle removes the replica.
    Replica& r = replicaFor(code);
    Step step(Step::Kind::join);
    step.seat = seat;
    r.steps.push_back(std::move(step));
    runSteps(code);
  });
}

// A replica already here is returned as it is, whatever its phase, and no second subscription is
// asked for.
RedisRooms::Replica& RedisRooms::replicaFor(const std::string& code) {
  const auto found = replicas_.find(code);
  if (found != replicas_.end()) return found->second;
  Replica& r = replicas_[code];
  r.copy.state.code = code;
  subscribeRoom(code);
  return r;
}

void RedisRooms::leave(const std::string& code, const Owner& owner) {
  Step step(Step::Kind::leave);
  step.owner = owner;
  enqueue(code, std::move(step));
}

void RedisRooms::status(const std::string& code, const Owner& owner, const StatusFlags& flags) {
  // A member's statuses that wait behind the step under way go to Redis as one,
  // the last flags winning.
  if (const auto found = replicas_.find(code); found != replicas_.end()) {
    Replica& r = found->second;
    // While busy, the front step has already been sent and must stay as it is. One queued step is
    // then not enough to merge into (1 > 1 fails), but it is when nothing is under way (1 > 0).
    // Looking at the last step alone keeps the order among different steps.
    if (r.phase != Replica::Phase::offline && r.steps.size() > (r.busy ? 1u : 0u) &&
        r.steps.back().kind == Step::Kind::status && r.steps.back().owner == owner) {
      mergeStatus(r.steps.back().flags, flags);
      return;
    }
  }
  Step step(Step::Kind::status);
  step.owner = owner;
  step.flags = flags;
  enqueue(code, std::move(step));
}

// The way in for leaves, statuses and drops. A code without a replica is ignored. With Redis the
// step joins the queue and runs when its turn comes; offline it is decided and applied before this
// returns.
void RedisRooms::enqueue(const std::string& code, Step step) {
  const auto found = replicas_.find(code);
  if (found == replicas_.end()) return;
  Replica& r = found->second;
  if (r.phase != Replica::Phase::offline) {
    r.steps.push_back(std::move(step));
    runSteps(code);
    return;
  }
  // Without Redis the room's copy here is all there is.
  if (auto change = decide(r, step, true)) applyLocally(code, r, std::move(*change));
  settle(code);
}

// A message is decided on the local copy and sent without a version check: kForward raises the
// version itself, so it needs no retry. A commit decided on the version before it is turned back
// and decided again.
void RedisRooms::forward(const std::string& code, const Owner& owner, const ClientMessage& message) {
  const auto found = replicas_.find(code);
  if (found == replicas_.end()) return;
  Replica& r = found->second;
  if (r.phase == Replica::Phase::subscribing) return;
  auto change = decideForward(r.copy.state, owner, message, clock_.unixMs());
  if (!change) return;
  if (r.phase == Replica::Phase::offline) return applyLocally(code, r, std::move(*change));
  // The stored value travels once: the script writes it into the field and also puts it between
  // head and tail in the published text.
  auto [field, value] = storedField(*change);
  ChangeText text = changeText(*change);
  Forward f{code,
            ++r.forwards,
            roomKey(code),
            std::move(field),
            std::move(value),
            std::move(text.head),
            std::move(text.tail)};
  // The room is being read, or made again. The message waits in held until releaseHeld sends it.
  if (r.phase == Replica::Phase::loading) {
    // Copied out first, because the next line moves f in the same call that uses the number as
    // key.
    const std::uint64_t seq = f.seq;
    r.held.emplace(seq, std::move(f));
    return;
  }
  forwards_.push_back(std::move(f));
  sendForwardsLater();
}

// A full batch goes at once. Otherwise one posted call sends whatever has gathered by the time it
// runs, and the flag keeps further messages from posting another.
void RedisRooms::sendForwardsLater() {
  if (forwards_.size() >= kForwardsPerCall) return sendForwards();
  if (forwardsPosted_) return;
  forwardsPosted_ = true;
  asio::post(io_, [this] {
    forwardsPosted_ = false;
    sendForwards();
  });
}

// Redis answered 0 for this message: the room was gone. The message goes back to held under its
// own number, ahead of those taken later, and the room is made again. If a reload is already under
// way, holding the message is enough.
void RedisRooms::forgotten(Forward f) {
  const auto found = replicas_.find(f.code);
  if (found == replicas_.end()) return;
  Replica& r = found->second;
  const std::uint64_t seq = f.seq;
  r.held.emplace(seq, std::move(f));
  if (r.phase != Replica::Phase::live) return;
  // A commit still under way meets the same absence: it is decided again after.
  ++r.token;
  // The interrupted step stays in the queue, and rebuild puts a rejoin in front of it.
  r.busy = r.answered = r.retry = false;
  rebuild(found->first, r);
}

// Called once the replica is live again. The messages join the ordinary batch, in the order of
// their numbers.
void RedisRooms::releaseHeld(Replica& r) {
  if (r.held.empty()) return;
  for (auto& [seq, f] : r.held) forwards_.push_back(std::move(f));
  r.held.clear();
  sendForwardsLater();
}

void RedisRooms::sendForwards() {
  if (forwards_.empty()) return;
  // Taken first: sending it runs this again, before the command goes.
  auto batch = std::make_shared<const std::vector<Forward>>(std::exchange(forwards_, {}));
  const std::string keys = std::to_string(batch->size());
  std::vector<std::string_view> arguments = {"EVALSHA", forwardSha_, keys};
  arguments.reserve(3 + 5 * batch->size());
  for (const auto& f : *batch) arguments.push_back(f.key);
  // All keys go first, then four arguments per message, which the script finds by counting in
  // fours. Two messages make 3 + 2 + 8 = 13 arguments, the same as 3 + 5 * 2.
  for (const auto& f : *batch) arguments.insert(arguments.end(), {f.field, f.value, f.head, f.tail});
  commands_.command(arguments, [this, batch](redisReply* reply) {
    // Each room on its own: one that Redis forgot takes none of the others with it.
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
      // The script answers in the order of the keys, so index i is the message at i.
      for (std::size_t i = 0; i < reply->elements && i < batch->size(); ++i)
        if (integerAt(reply, i) == 0) forgotten((*batch)[i]);
      return;
    }
    // Someone flushed Redis's scripts: these messages are lost, the next ones are not.
    if (reply && reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str, reply->len).starts_with("NOSCRIPT"))
      commands_.command({"SCRIPT", "LOAD", kForward}, [this](redisReply* loaded) {
        if (loaded && loaded->type == REDIS_REPLY_STRING) forwardSha_.assign(loaded->str, loaded->len);
      });
  });
}

// Leads to roomReady once the channel is there: at once if it is subscribed already, else when
// Redis confirms it.
void RedisRooms::subscribeRoom(const std::string& code) {
  const auto found = subscriptions_.find(code);
  if (found == subscriptions_.end()) {
    subscriptions_[code] = Channel::subscribing;
    channels_.subscribe(roomKey(code));
    return;
  }
  switch (found->second) {
    case Channel::subscribed: roomReady(code); break;
    // An unsubscribe is on its way. Its confirmation has to come first, so the wish is just noted
    // and channelMessage subscribes again when it arrives.
    case Channel::unsubscribing: found->second = Channel::resubscribing; break;
    default: break;
  }
}

void RedisRooms::channelMessage(std::string_view kind, std::string_view channel, std::string_view payload) {
  if (channel.substr(0, kRoomPrefix.size()) != kRoomPrefix) return;
  const std::string code(channel.substr(kRoomPrefix.size()));
  if (kind == "subscribe") {
    // Confirmed. If the replica has gone meanwhile, the settle below gives the channel up again.
    subscriptions_[code] = Channel::subscribed;
    if (replicas_.count(code)) roomReady(code);
    settle(code);
    return;
  }
  if (kind == "unsubscribe") {
    const auto found = subscriptions_.find(code);
    if (found != subscriptions_.end() && found->second == Channel::resubscribing) {
      found->second = Channel::subscribing;
      channels_.subscribe(roomKey(code));
    } else if (found != subscriptions_.end()) {
      subscriptions_.erase(found);
    }
    return;
  }
  if (kind != "message") return;
  const auto found = replicas_.find(code);
  if (found == replicas_.end()) return;
  Replica& r = found->second;
  // The state to apply this to has not been read yet. loaded replays what is kept here.
  if (r.phase == Replica::Phase::subscribing || r.phase == Replica::Phase::loading) {
    r.early.emplace_back(payload);
    return;
  }
  if (r.phase != Replica::Phase::live) return;
  auto change = decodeChange(payload);
  // Already in the copy, for instance a change published just before the room was read.
  if (!change || change->version <= r.copy.state.version) return;
  // With the copy at version 7, change 8 is applied. Change 9 shows that 8 was missed, so it is
  // kept aside while the room is read again.
  if (change->version > r.copy.state.version + 1) {
    // A step went missing: read the room again.
    r.phase = Replica::Phase::loading;
    r.early.emplace_back(payload);
    load(code);
    return;
  }
  applied(code, r, *change);
  settle(code);
}

// Expects the replica to exist. A confirmation that finds it past the subscribing phase changes
// nothing.
void RedisRooms::roomReady(const std::string& code) {
  Replica& r = replicas_.at(code);
  if (r.phase != Replica::Phase::subscribing) return;
  if (r.creating) return commitCreate(code);
  r.phase = Replica::Phase::loading;
  load(code);
}

// Read once the subscription stands, so that a change made meanwhile is in what is read, in early,
// or in both; the versions tell which.
void RedisRooms::load(const std::string& code) {
  commands_.command({"HGETALL", roomKey(code)}, [this, code](redisReply* reply) {
    // No reply means that the connection is going; lost then turns the replica offline.
    if (!reply || reply->type != REDIS_REPLY_ARRAY) return;
    std::map<std::string, std::string> fields;
    // HGETALL answers a flat list of field, value, field, value, hence the steps of two.
    for (std::size_t i = 0; i + 1 < reply->elements; i += 2)
      fields.emplace(std::string(reply->element[i]->str, reply->element[i]->len),
                     std::string(reply->element[i + 1]->str, reply->element[i + 1]->len));
    loaded(code, fields.empty() ? std::nullopt : decodeRoom(code, fields));
  });
}

void RedisRooms::loaded(const std::string& code, std::optional<RoomState> state) {
  const auto found = replicas_.find(code);
  // The replica may have been erased or have gone offline while the read was under way; its answer
  // is then out of date.
  if (found == replicas_.end() || found->second.phase != Replica::Phase::loading) return;
  Replica& r = found->second;
  // The rejoin step is at the front exactly when this instance has members to put back, after a
  // reconnection or after Redis forgot the room.
  const bool rejoining = !r.steps.empty() && r.steps.front().kind == Step::Kind::rejoin;
  if (!state && rejoining) {
    // Redis forgot the room while this instance kept it: it is made again from this
    // copy, every member in its place; the other instances then put theirs right.
    const RoomState& kept = r.copy.state;
    const std::vector<Member> members = rejoined(kept.members, r.steps.front().locals, instance_);
    // Above any version a copy elsewhere may still hold: steps number far fewer than
    // the milliseconds since 1970.
    const std::string version = std::to_string(clock_.unixMs());
    std::vector<std::string> arguments = {"EVAL", kCreate, "2", roomKey(code), createdKey(kept.creator),
                                          encodeMembers(members), std::to_string(members.size()), kept.creator,
                                          std::to_string(limits_.emptyRoomMs), code, version};
    // No limit: the room is made again, not anew.
    arguments.insert(arguments.end(), {"0", kRoomPrefix});
    if (kept.script) arguments.insert(arguments.end(), {"script", *kept.script});
    if (kept.position) arguments.insert(arguments.end(), {"pos", encodePosition(*kept.position)});
    if (kept.playback) arguments.insert(arguments.end(), {"play", encodePlayback(*kept.playback)});
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    commands_.command(views, [this, code, members, version](redisReply* reply) {
      const auto again = replicas_.find(code);
      if (!reply || again == replicas_.end()) return;
      Replica& r = again->second;
      // Another instance made the room again first. It is read again with the rejoin still at the
      // front, which then adds the members of this instance to that room.
      if (reply->type != REDIS_REPLY_INTEGER || reply->integer != 1) return load(code);
      RoomChange change;
      change.version = std::stoull(version);
      change.members = members;
      // The room was created with these members in it, so the rejoin has nothing left to do.
      r.steps.pop_front();
      r.early.clear();
      r.phase = Replica::Phase::live;
      applied(code, r, change);
      releaseHeld(r);
      runSteps(code);
      settle(code);
    });
    return;
  }
  // A join under a code that names no room. Live with an empty queue makes the replica idle, which
  // lets settle erase it.
  if (!state) {
    refuseJoins(r, Refusal::roomNotFound);
    r.steps.clear();
    r.held.clear();
    r.phase = Replica::Phase::live;
    settle(code);
    return;
  }
  // Both are needed after the state is replaced: the text to see whether it changed, the version
  // to tell which kept messages the members here have not had.
  const std::optional<std::string> before = r.copy.state.script;
  const std::uint64_t seen = r.copy.state.version;
  r.copy.state = std::move(*state);
  if (rejoining && r.copy.state.script && r.copy.state.script != before) {
    // The room's text changed while this instance was cut off.
    const std::string frame = scriptFrame(*r.copy.state.script);
    for (const auto& m : r.steps.front().locals) listener_.send(m.owner.connection, frame);
  }
  auto early = std::move(r.early);
  r.early.clear();
  r.phase = Replica::Phase::live;
  for (const auto& payload : early) {
    auto change = decodeChange(payload);
    if (!change) continue;
    if (change->version <= r.copy.state.version) {
      // A message passed on since this copy was last in step: what it stored is
      // in what was read, and the members here still get it.
      if (!rejoining && change->version > seen && !change->members && !change->frame.empty()) {
        // Given the version already held and stripped of its stored parts, so that an old text
        // can't replace the newer one just read. With the copy at 5 before and 8 read, message 6
        // has just its frame delivered.
        change->version = r.copy.state.version;
        change->script.reset();
        change->position.reset();
        change->playback.reset();
        r.copy.apply(*change, {instance_, listener_, ice_, clock_.unixMs()});
      }
      continue;
    }
    // There is a gap even between what was read and what was kept, so the room is read once more.
    if (change->version > r.copy.state.version + 1) {
      r.phase = Replica::Phase::loading;
      return load(code);
    }
    applied(code, r, *change);
  }
  releaseHeld(r);
  runSteps(code);
  // Comes last, as it may erase the replica that r refers to.
  settle(code);
}

void RedisRooms::commitCreate(const std::string& code) {
  Replica& r = replicas_.at(code);
  // Until Redis answers, changes from the channel go to early and messages to held, as they do for
  // a room being read.
  r.phase = Replica::Phase::loading;
  // Decided on the empty copy, so the creator is the one member of the new room; that is the "1"
  // passed as their number.
  RoomChange change = decideJoin(r.copy.state, r.creator, random_, limits_).change;
  const std::string members = encodeMembers(*change.members);
  commands_.command(
      {"EVAL", kCreate, "2", roomKey(code), createdKey(r.creator.address), members, "1", r.creator.address,
       std::to_string(limits_.emptyRoomMs), code, "1", std::to_string(limits_.roomsPerAddress), kRoomPrefix},
      [this, code, change](redisReply* reply) mutable {
        const auto found = replicas_.find(code);
        if (!reply || found == replicas_.end()) return;
        Replica& r = found->second;
        // The limit was passed by the time the script counted again, although ask had let the
        // creator through.
        if (reply->type == REDIS_REPLY_INTEGER && reply->integer == -1) {
          // Copied before the erase, which destroys r. With the replica gone, settle finds nobody
          // in the room and gives up its channel.
          const ConnectionId connection = r.creator.owner.connection;
          replicas_.erase(found);
          settle(code);
          return listener_.refused(connection, Refusal::tooManyRooms);
        }
        if (reply->type != REDIS_REPLY_INTEGER || reply->integer != 1) {
          // Another instance holds this code: another one.
          const Seat seat = r.creator;
          const int attempt = r.attempts;
          replicas_.erase(found);
          settle(code);
          return tryCreate(seat, attempt + 1);
        }
        r.creating = false;
        r.phase = Replica::Phase::live;
        r.early.clear();
        // The version kCreate was given for the new room; the next change on the channel is then
        // expected to be 2.
        change.version = 1;
        applied(code, r, change);
        runSteps(code);
        settle(code);
      });
}

// Gives the change a step makes to the copy as it stands, or nothing if there is none to make. A
// refused join is answered here. After a version conflict the same step comes through again, on
// the newer copy.
std::optional<RoomChange> RedisRooms::decide(const Replica& r, const Step& step, bool offline) {
  switch (step.kind) {
    case Step::Kind::join: {
      auto outcome = decideJoin(r.copy.state, step.seat, random_, limits_);
      // Offline a join is refused even where the room has a place, since other instances can't be
      // told of the new member.
      if (offline || outcome.refusal) {
        listener_.refused(step.seat.owner.connection, offline ? Refusal::serverFull : *outcome.refusal);
        return std::nullopt;
      }
      return std::move(outcome.change);
    }
    case Step::Kind::leave: return decideLeave(r.copy.state, step.owner);
    case Step::Kind::status: {
      auto outcome = decideStatus(r.copy.state, step.owner, step.flags);
      if (outcome.takenBy) listener_.send(step.owner.connection, temoinTakenFrame(*outcome.takenBy));
      return std::move(outcome.change);
    }
    case Step::Kind::drop: return decideDrop(r.copy.state, step.gone);
    case Step::Kind::rejoin: {
      if (offline) return std::nullopt;
      auto members = rejoined(r.copy.state.members, step.locals, instance_);
      // Redis already lists the members as they are here, so nothing is committed and runSteps
      // drops the step.
      if (members == r.copy.state.members) return std::nullopt;
      RoomChange change;
      change.members = std::move(members);
      return change;
    }
  }
  return std::nullopt;
}

// Does nothing unless the replica is live and no commit is under way. Steps that change nothing
// are dropped on the spot; the first that does is sent, and busy then ends the loop.
void RedisRooms::runSteps(const std::string& code) {
  const auto found = replicas_.find(code);
  if (found == replicas_.end()) return;
  Replica& r = found->second;
  while (r.phase == Replica::Phase::live && !r.busy && !r.steps.empty()) {
    auto change = decide(r, r.steps.front(), false);
    if (!change) {
      r.steps.pop_front();
      continue;
    }
    // The step stays at the front until stepDone, so that it can be decided again after a
    // conflict.
    commit(code, *change);
  }
}

// Sends a change to Redis on condition that the room still has the version of the copy.
// change.members has to be set, as it is written without a check. The local copy does not change
// here: that happens when the published change arrives.
void RedisRooms::commit(const std::string& code, const RoomChange& change) {
  Replica& r = replicas_.at(code);
  r.busy = true;
  r.answered = r.retry = false;
  r.awaiting = 0;
  // Ties the reply to this commit, so that one for a commit given up meanwhile is ignored.
  const std::uint64_t token = ++r.token;
  const std::string expected = std::to_string(r.copy.state.version);
  const ChangeText text = changeText(change);
  commands_.command({"EVAL", kCommit, "1", roomKey(code), expected, text.value, std::to_string(change.members->size()),
                     std::to_string(limits_.emptyRoomMs), roomKey(code), text.head + text.value},
                    [this, code, token](redisReply* reply) {
                      const auto found = replicas_.find(code);
                      if (!reply || found == replicas_.end()) return;
                      Replica& r = found->second;
                      if (!r.busy || r.token != token) return;
                      const long long outcome = integerAt(reply, 0);
                      if (outcome == -1) {
                        // The room is gone from Redis: made again from what is here.
                        r.busy = false;
                        refuseJoins(r, Refusal::roomNotFound);
                        return rebuild(code, r);
                      }
                      // With the copy at 7 and Redis at 7 the answer is 8, 8: the step ends when
                      // change 8 has been applied. With Redis at 9 it is -2, 9: the copy first
                      // catches up to 9, then the step is decided again.
                      r.retry = outcome == -2;
                      r.awaiting = static_cast<std::uint64_t>(integerAt(reply, 1));
                      r.answered = true;
                      // The two connections keep no common order: the change may have come in on
                      // the channel before this reply, and then nothing else would finish the
                      // step.
                      if (r.copy.state.version >= r.awaiting) stepDone(code, r);
                      settle(code);
                    });
}

// For a room Redis no longer has while its channel is still subscribed: as after a reconnection,
// but straight to reading. loaded then finds the rejoin at the front and creates the room from the
// local copy.
void RedisRooms::rebuild(const std::string& code, Replica& r) {
  Step rejoin(Step::Kind::rejoin);
  rejoin.locals = localMembers(r.copy.state, instance_);
  r.steps.push_front(std::move(rejoin));
  r.phase = Replica::Phase::loading;
  load(code);
}

void RedisRooms::stepDone(const std::string& code, Replica& r) {
  r.busy = r.answered = false;
  r.awaiting = 0;
  // A conflict leaves the step at the front to be decided again; otherwise it is finished and
  // goes.
  if (!std::exchange(r.retry, false)) r.steps.pop_front();
  runSteps(code);
}

// Brings a numbered change into the copy, then finishes the step under way if this was the version
// it waited for.
void RedisRooms::applied(const std::string& code, Replica& r, const RoomChange& change) {
  const auto abandoned = r.copy.apply(change, {instance_, listener_, ice_, clock_.unixMs()});
  // An owner handed back by apply leaves through a step of its own, so that the other instances
  // hear of it too.
  if (abandoned) {
    Step leave(Step::Kind::leave);
    leave.owner = *abandoned;
    r.steps.push_back(std::move(leave));
  }
  if (r.busy && r.answered && r.copy.state.version >= r.awaiting) stepDone(code, r);
}

void RedisRooms::applyLocally(const std::string& code, Replica& r, RoomChange change) {
  // Redis alone counts versions up. A number raised here could later be taken for one that Redis
  // gave to another change.
  change.version = r.copy.state.version;
  const auto abandoned = r.copy.apply(change, {instance_, listener_, ice_, clock_.unixMs()});
  if (abandoned) {
    // Offline there is no queue to wait in, so the leave is applied at once, and whoever that
    // hands back is treated the same way.
    if (auto leaving = decideLeave(r.copy.state, *abandoned)) applyLocally(code, r, std::move(*leaving));
  }
}

// Takes the joins out of the queue and keeps the other steps in order. An unknown room counts as a
// wrong code and is answered through wrongCode; other refusals go out directly.
void RedisRooms::refuseJoins(Replica& r, Refusal refusal) {
  std::erase_if(r.steps, [&](const Step& step) {
    if (step.kind != Step::Kind::join) return false;
    if (refusal == Refusal::roomNotFound) wrongCode(step.seat);
    else listener_.refused(step.seat.owner.connection, refusal);
    return true;
  });
}

void RedisRooms::wrongCode(const Seat& seat) {
  // The refusal waits for the count: a client told of it could otherwise try its
  // next code on another instance before the lock-out is there.
  commands_.command({"EVAL", kWrong, "2", wrongKey(seat.address), lockKey(seat.address),
                     std::to_string(limits_.wrongCodes), std::to_string(limits_.lockoutMs)},
                    [this, connection = seat.owner.connection](redisReply*) {
                      // Sent whatever the reply was, even none, so that the client gets its answer
                      // when the connection to Redis goes.
                      listener_.refused(connection, Refusal::roomNotFound);
                    });
}

// Erases a replica nobody here needs and then gives up its channel. References to the replica may
// be dead after this, so callers use it last or return.
void RedisRooms::settle(const std::string& code) {
  const auto found = replicas_.find(code);
  if (found != replicas_.end()) {
    const Replica& r = found->second;
    // Subscribing and loading are not idle: a join may be waiting, or a read still has to be
    // answered.
    const bool idle = (r.phase == Replica::Phase::live || r.phase == Replica::Phase::offline) && !r.busy &&
                      r.steps.empty() && !r.creating;
    if (!idle || r.copy.hasLocalMembers(instance_)) return;
    replicas_.erase(found);
  }
  // Nobody here is in the room any more: its channel is not needed.
  const auto channel = subscriptions_.find(code);
  if (channel == subscriptions_.end() || replicas_.count(code)) return;
  // A channel still being subscribed is left alone, because its confirmation calls settle again.
  if (channel->second == Channel::subscribed) {
    channel->second = Channel::unsubscribing;
    channels_.unsubscribe(roomKey(code));
  } else if (channel->second == Channel::resubscribing) {
    // The unsubscribe is already on its way; taking back the wish to subscribe again is enough.
    channel->second = Channel::unsubscribing;
  }
}

} // namespace lisorel::relay
