/*
 * Decides what each request does to a room and brings an instance's copy of that room up to date.
 * The decide functions read a const RoomState and hand back a RoomChange, or nothing when there is
 * no step to make. RoomCopy::apply is where a change takes effect: it updates the state first,
 * then tells the connections of its own instance through the listener. A change to the members
 * carries the whole new list, so applying it replaces the old one. MemberBudget stands apart and
 * counts how often each member is heard.
 */
#include "rooms.h"

#include <algorithm>

namespace lisorel::relay {

// The pointer aims into `members`, so it is good only until that vector is changed or replaced.
const Member* RoomState::byOwner(const Owner& owner) const {
  for (const auto& member : members)
    if (member.owner == owner) return &member;
  return nullptr;
}

const Member* RoomState::byId(const std::string& id) const {
  for (const auto& member : members)
    if (member.id == id) return &member;
  return nullptr;
}

std::optional<Refusal> admit(const Limits& limits, const AddressCounts& counts, Ask ask) {
  if (ask == Ask::join && counts.lockedOut) return Refusal::tooManyAttempts;
  // Both counts include the asking connection, hence `>`: with a limit of 20, the 20th passes and
  // the 21st is refused.
  if (counts.total > limits.maxConnections) return Refusal::serverFull;
  if (counts.connections > limits.connectionsPerAddress) return Refusal::tooManyConnections;
  // The room asked for is not counted yet, hence `>=`: with a limit of 10 and 10 rooms open, the
  // next is refused.
  if (ask == Ask::create && counts.openRooms >= limits.roomsPerAddress) return Refusal::tooManyRooms;
  return std::nullopt;
}

JoinOutcome decideJoin(const RoomState& room, const Seat& seat, RandomSource& random, const Limits& limits) {
  JoinOutcome outcome;
  std::vector<Member> members = room.members;
  // Members who gave no clientId are stored with an empty one, so an empty one must match nobody,
  // or a stranger would take over the first such place.
  if (seat.clientId && !seat.clientId->empty()) {
    for (auto& member : members) {
      // Only what the member alone holds proves it: its participant id is seen by
      // everyone in the room.
      if (member.clientId != *seat.clientId) continue;
      member.owner = seat.owner;
      member.name = seat.name;
      outcome.change.joined = member.id;
      outcome.change.members = std::move(members);
      return outcome;
    }
  }
  // Checked after the search above, so that a returning member gets its place back even in a full
  // room.
  if (members.size() >= limits.roomSize) {
    outcome.refusal = Refusal::roomFull;
    return outcome;
  }
  Member member;
  // The id must be new in the room, and must differ from the client's own clientId: everyone sees
  // the participant id, and the clientId is what wins the place back.
  do {
    member.id = makeParticipantId(random);
  } while (room.byId(member.id) || (seat.clientId && member.id == *seat.clientId));
  member.clientId = seat.clientId.value_or("");
  member.name = seat.name;
  member.address = seat.address;
  member.owner = seat.owner;
  // Copied before the move below empties `member`.
  outcome.change.joined = member.id;
  members.push_back(std::move(member));
  outcome.change.members = std::move(members);
  return outcome;
}

// Goes by the connection, not the member: once a reconnection has taken the place over, the old
// connection's leave finds no owner and removes nobody.
std::optional<RoomChange> decideLeave(const RoomState& room, const Owner& owner) {
  if (!room.byOwner(owner)) return std::nullopt;
  std::vector<Member> members = room.members;
  std::erase_if(members, [&](const Member& m) { return m.owner == owner; });
  RoomChange change;
  change.members = std::move(members);
  return change;
}

// The flags are judged separately: asking for `reading` and a témoin already held yields both a
// change for `reading` and the holder's name in `takenBy`.
StatusOutcome decideStatus(const RoomState& room, const Owner& owner, const StatusFlags& flags) {
  StatusOutcome outcome;
  const Member* sender = room.byOwner(owner);
  if (!sender) return outcome;
  Member updated = *sender;
  if (flags.reading) updated.reading = *flags.reading;
  if (flags.call) updated.call = *flags.call;
  if (flags.rec) updated.rec = *flags.rec;
  if (flags.temoin) {
    if (*flags.temoin) {
      // One témoin at a time: the first who asked keeps it.
      const auto holder = std::find_if(room.members.begin(), room.members.end(),
                                       [&](const Member& m) { return m.temoin && m.id != sender->id; });
      if (holder != room.members.end()) outcome.takenBy = holder->name;
      else updated.temoin = true;
    } else {
      updated.temoin = false;
    }
  }
  // A status that alters nothing makes no step.
  if (updated == *sender) return outcome;
  std::vector<Member> members = room.members;
  for (auto& member : members)
    if (member.id == updated.id) member = updated;
  outcome.change.emplace();
  outcome.change->members = std::move(members);
  return outcome;
}

// Tests whether a flag is present, not its value: a newer `reading` of false replaces true, while
// an absent one leaves the older value.
void mergeStatus(StatusFlags& into, const StatusFlags& newer) {
  if (newer.reading) into.reading = newer.reading;
  if (newer.call) into.call = newer.call;
  if (newer.temoin) into.temoin = newer.temoin;
  if (newer.rec) into.rec = newer.rec;
}

std::optional<RoomChange> decideForward(const RoomState& room, const Owner& owner, const ClientMessage& message,
                                        std::int64_t nowUnixMs) {
  const Member* sender = room.byOwner(owner);
  if (!sender) return std::nullopt;
  RoomChange change;
  change.from = sender->id;
  if (message.type == MessageType::script) {
    // The frame is built from the stored text, so members present now and those who join later get
    // the same script.
    change.script = storedScript(message, sender->id);
    change.frame = scriptFrame(*change.script);
  } else {
    change.frame = forwardFrame(message, sender->id);
  }
  switch (message.type) {
    case MessageType::script:
      // A text too large for every member to take is neither kept nor passed on,
      // so that it cannot lock the room's newcomers out.
      if (message.bytes > kMaxScriptFrameBytes) return std::nullopt;
      break;
    case MessageType::position: change.position = storedPosition(message, sender->id); break;
    case MessageType::playback: change.playback = storedPlayback(message, room.playback, nowUnixMs); break;
    case MessageType::record: change.toSender = true; break;
    case MessageType::rtc:
      if (message.to == sender->id || !room.byId(message.to)) return std::nullopt;
      change.to = message.to;
      break;
    case MessageType::temoin: break;
    default: return std::nullopt;
  }
  // Measures the frame as rebuilt for the members, whose size can differ from that of the message
  // received.
  if (change.frame.size() > kMaxMessageBytes) return std::nullopt;
  return change;
}

std::optional<RoomChange> decideDrop(const RoomState& room, const std::set<std::string>& goneInstances) {
  std::vector<Member> members = room.members;
  const auto removed =
      std::erase_if(members, [&](const Member& m) { return goneInstances.count(m.owner.instance) > 0; });
  if (removed == 0) return std::nullopt;
  RoomChange change;
  change.members = std::move(members);
  return change;
}

// Leaves out clientId, address and owner, which must not reach the other members.
std::vector<PresenceEntry> presenceOf(const std::vector<Member>& members) {
  std::vector<PresenceEntry> entries;
  entries.reserve(members.size());
  for (const auto& m : members) entries.push_back({m.id, m.name, m.reading, m.call, m.temoin, m.rec});
  return entries;
}

bool MemberBudget::allows(const std::string& member, std::int64_t nowMs) {
  // Sweeps before the lookup, since erasing entries could invalidate the iterator found.
  if (heard_.size() >= sweepAt_) forgetQuiet(nowMs);
  const auto found = heard_.find(member);
  if (found == heard_.end()) return perWindow_ > 0;
  // Times are in rising order, so the expired ones sit at the front. With a window of 1000 ms, a
  // time of 5000 still counts at 5999 and goes at 6000.
  auto& times = found->second;
  while (!times.empty() && nowMs - times.front() >= windowMs_) times.pop_front();
  return static_cast<int>(times.size()) < perWindow_;
}

// A refused message is not recorded, so a member that keeps flooding does not lengthen its own
// wait.
bool MemberBudget::take(const std::string& member, std::int64_t nowMs) {
  if (!allows(member, nowMs)) return false;
  heard_[member].push_back(nowMs);
  return true;
}

// Members not heard within the window have nothing left to count.
void MemberBudget::forgetQuiet(std::int64_t nowMs) {
  std::erase_if(heard_, [&](const auto& item) { return item.second.empty() || nowMs - item.second.back() >= windowMs_; });
  // The threshold grows with what is kept, so sweeps stay rare: 100 members left put the next one
  // at 264 entries.
  sweepAt_ = 2 * heard_.size() + 64;
}

bool RoomCopy::hasLocalMembers(const std::string& instance) const {
  return std::any_of(state.members.begin(), state.members.end(),
                     [&](const Member& m) { return m.owner.instance == instance; });
}

// Steps must come in order, as the version is taken without a check. Absent fields leave the
// stored values as they are.
std::optional<Owner> RoomCopy::apply(const RoomChange& change, const Context& context) {
  std::optional<Owner> abandoned;
  state.version = change.version;
  if (change.script) state.script = change.script;
  if (change.position) state.position = change.position;
  if (change.playback) state.playback = change.playback;

  if (change.members) {
    // The old list is set aside and the new one put in place first, because the lookups below must
    // search the new list.
    const std::vector<Member> before = std::move(state.members);
    state.members = *change.members;
    for (const auto& old : before) {
      if (old.owner.instance != context.instance || state.byOwner(old.owner)) continue;
      // Still listed under another connection: a reconnection took the place over.
      if (state.byId(old.id)) context.listener.unseated(old.owner.connection);
    }
    ConnectionId newcomer = 0;
    bool hasNewcomer = false;
    if (const Member* joined = change.joined.empty() ? nullptr : state.byId(change.joined);
        joined && joined->owner.instance == context.instance) {
      // The place is claimed before anything is sent. If the connection is gone, the member stays
      // listed here and its owner is returned, for the caller to remove.
      if (context.listener.seated(joined->owner.connection, state.code, joined->id)) {
        JoinedState view{state.code, joined->id, state.script, state.position, state.playback, context.nowUnixMs};
        context.listener.send(joined->owner.connection, joinedFrame(view, context.ice));
        newcomer = joined->owner.connection;
        hasNewcomer = true;
      } else {
        abandoned = joined->owner;
      }
    }
    std::string presence = presenceFrame(presenceOf(state.members));
    // A reconnection under the same name changes the owner but not this text, so the others need
    // not be told again and only the newcomer gets it.
    if (presence != presence_) {
      presence_ = std::move(presence);
      for (const auto& m : state.members)
        if (m.owner.instance == context.instance && !(abandoned && *abandoned == m.owner))
          context.listener.presence(m.owner.connection, presence_);
    } else if (hasNewcomer) {
      context.listener.presence(newcomer, presence_);
    }
  }

  if (!change.frame.empty()) {
    for (const auto& m : state.members) {
      if (m.owner.instance != context.instance) continue;
      // With `to` set, that member alone gets the frame; otherwise everyone but the sender does,
      // and the sender too when `toSender` is set.
      if (!change.to.empty() ? m.id != change.to : (m.id == change.from && !change.toSender)) continue;
      context.listener.send(m.owner.connection, change.frame);
    }
  }
  return abandoned;
}

} // namespace lisorel::relay
