#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "random.h"
#include "wire.h"
#include "wsframe.h"

namespace lisorel::relay {

using ConnectionId = std::uint64_t;

// Which instance's connection holds a member's place. One process alone uses the
// empty instance name.
struct Owner {
  std::string instance;
  ConnectionId connection = 0;
  bool operator==(const Owner&) const = default;
};

struct Member {
  std::string id;       // the participant id the relay made, seen by everyone in the room
  std::string clientId; // what the client called itself when it came in; never sent to anyone
  std::string name;
  std::string address;
  Owner owner;
  bool reading = false, call = false, temoin = false, rec = false;
  bool operator==(const Member&) const = default;
};

struct RoomState {
  std::string code;
  std::uint64_t version = 0;
  std::vector<Member> members; // in join order
  std::optional<std::string> script; // JSON object text
  std::optional<StoredPosition> position;
  std::optional<StoredPlayback> playback;
  std::string creator; // the address that created it

  const Member* byOwner(const Owner& owner) const;
  const Member* byId(const std::string& id) const;
};

// Someone asking for a place: the client's name and id, where it connects from
// and which connection is to hold the place.
struct Seat {
  std::optional<std::string> clientId;
  std::string name;
  std::string address;
  Owner owner;
};

// One step of a room, applied in the same order by every copy of it.
struct RoomChange {
  std::uint64_t version = 0;
  // The whole member list after the step, when it changed.
  std::optional<std::vector<Member>> members;
  std::string joined; // the member that came in (or reconnected) with this step
  // A message to pass on, with what it leaves stored in the room.
  std::string frame;
  std::string from;
  std::string to;      // "rtc": the one member it goes to
  bool toSender = false; // "record": the sender gets it too
  std::optional<std::string> script;
  std::optional<StoredPosition> position;
  std::optional<StoredPlayback> playback;
};

struct Limits {
  std::size_t roomSize = 8;
  int connectionsPerAddress = 20;
  int roomsPerAddress = 10;
  int wrongCodes = 10; // wrong codes from one address, within the lock-out time, before it is locked out
  std::int64_t lockoutMs = 10 * 60 * 1000;
  int maxConnections = 10000; // over every address
  std::int64_t emptyRoomMs = 5 * 60 * 1000;
};

// What is known of an address when it asks to create or join.
struct AddressCounts {
  int connections = 0; // its open connections, the asking one included
  int total = 0;       // every open connection, the asking one included
  int openRooms = 0;   // rooms it created that are still there, empty ones included until they go
  bool lockedOut = false;
};

enum class Ask { create, join };

// The refusal that comes before the room itself is looked at.
std::optional<Refusal> admit(const Limits& limits, const AddressCounts& counts, Ask ask);

struct JoinOutcome {
  std::optional<Refusal> refusal;
  RoomChange change;
};

// A client whose clientId is that of a member takes over that member's place and
// flags. The participant id, which the others see, never does.
JoinOutcome decideJoin(const RoomState& room, const Seat& seat, RandomSource& random, const Limits& limits);
std::optional<RoomChange> decideLeave(const RoomState& room, const Owner& owner);

struct StatusOutcome {
  std::optional<RoomChange> change;
  std::optional<std::string> takenBy; // the name of the member who already films the témoin
};
StatusOutcome decideStatus(const RoomState& room, const Owner& owner, const StatusFlags& flags);
// Two statuses as one: the flags `newer` sets win.
void mergeStatus(StatusFlags& into, const StatusFlags& newer);

// Nothing when the message goes nowhere: the sender is not a member, an "rtc" names
// no other member, a script or any frame is too large.
std::optional<RoomChange> decideForward(const RoomState& room, const Owner& owner, const ClientMessage& message,
                                        std::int64_t nowUnixMs);

// The members held by instances that are gone.
std::optional<RoomChange> decideDrop(const RoomState& room, const std::set<std::string>& goneInstances);

std::vector<PresenceEntry> presenceOf(const std::vector<Member>& members);

// How many times each member may be heard within a sliding window: one member
// flooding the others is cut off at its share, the rest keep theirs.
class MemberBudget {
 public:
  MemberBudget(int perWindow, std::int64_t windowMs) : perWindow_(perWindow), windowMs_(windowMs) {}
  // True, and counted, when `member` is still within its share at `nowMs` (a
  // clock that never goes back).
  bool take(const std::string& member, std::int64_t nowMs);
  // Whether `take` would count it, without counting it.
  bool allows(const std::string& member, std::int64_t nowMs);

 private:
  void forgetQuiet(std::int64_t nowMs);

  int perWindow_;
  std::int64_t windowMs_;
  std::unordered_map<std::string, std::deque<std::int64_t>> heard_;
  std::size_t sweepAt_ = 64;
};

// Where a room's steps reach this instance's connections.
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void send(ConnectionId connection, std::string_view frame) = 0;
  // The room's member list: a newer one may stand for one not yet sent.
  virtual void presence(ConnectionId connection, std::string_view frame) = 0;
  // The connection now holds this member's place; false when it is gone or no longer
  // waiting for one.
  virtual bool seated(ConnectionId connection, const std::string& code, const std::string& memberId) = 0;
  // The connection's place went to someone else (a reconnection, or it was dropped).
  virtual void unseated(ConnectionId connection) = 0;
};

// A room as this instance holds it: applies each step and tells the local members.
class RoomCopy {
 public:
  RoomState state;

  struct Context {
    const std::string& instance;
    RoomListener& listener;
    std::string_view ice;
    std::int64_t nowUnixMs;
  };
  // Returns the member that came in, when its connection was gone meanwhile and its
  // place must be given back.
  std::optional<Owner> apply(const RoomChange& change, const Context& context);

  bool hasLocalMembers(const std::string& instance) const;

 private:
  std::string presence_;
};

} // namespace lisorel::relay
