/*
 * Holds every room in this process's memory, along with the counts by address that decide who may
 * open, create or join. A request finds its room by code, lets a decide function work out a change
 * from the room's state, then hands that change to commit, which applies it and tracks whether the
 * room is empty. A room whose last member leaves stays joinable until sweep removes it, and sweep
 * also gives its creator the slot back. No lock guards this state, so calls must not overlap.
 */
#include "memoryrooms.h"

namespace lisorel::relay {

// Looks the address up with find, as operator[] would add an entry for an unknown one; the check
// on zero keeps a stray call from making the count negative.
void AddressBook::closed(const std::string& address) {
  const auto found = entries_.find(address);
  if (found != entries_.end() && found->second.connections > 0) --found->second.connections;
}

int AddressBook::connections(const std::string& address) const {
  const auto found = entries_.find(address);
  return found == entries_.end() ? 0 : found->second.connections;
}

void AddressBook::roomGone(const std::string& address) {
  const auto found = entries_.find(address);
  if (found != entries_.end() && found->second.rooms > 0) --found->second.rooms;
}

int AddressBook::rooms(const std::string& address) const {
  const auto found = entries_.find(address);
  return found == entries_.end() ? 0 : found->second.rooms;
}

bool AddressBook::lockedOut(const std::string& address) const {
  const auto found = entries_.find(address);
  // At exactly lockedUntil the lock is over, which agrees with the <= in sweep.
  return found != entries_.end() && found->second.lockedUntil > clock_.steadyMs();
}

void AddressBook::wrongCode(const std::string& address) {
  Entry& entry = entries_[address];
  const std::int64_t now = clock_.steadyMs();
  // The window runs from the first wrong code and does not slide. With lockoutMs at 600000 and a
  // first wrong code at 1000, one at 601000 opens a new window and counts as its first.
  if (entry.wrong == 0 || now - entry.firstWrong >= limits_.lockoutMs) {
    entry.wrong = 0;
    entry.firstWrong = now;
  }
  if (++entry.wrong >= limits_.wrongCodes) {
    entry.lockedUntil = now + limits_.lockoutMs;
    // Starts the count afresh, so that after the lock an address again has its full number of
    // tries.
    entry.wrong = 0;
  }
}

void AddressBook::sweep() {
  const std::int64_t now = clock_.steadyMs();
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& e = item.second;
    // A recent wrong code keeps the entry alive: dropping it would hand the address new tries.
    // Once the window has passed, wrongCode would reset the count anyway, so nothing is lost.
    return e.connections == 0 && e.rooms == 0 && e.lockedUntil <= now &&
           (e.wrong == 0 || now - e.firstWrong >= limits_.lockoutMs);
  });
}

// The address book keeps references, so it gets the member limits_ and not the parameter, which
// dies with this call. limits_ must stay declared before addresses_.
MemoryRooms::MemoryRooms(const Clock& clock, RandomSource& random, Limits limits, std::string ice,
                         BackendListener& listener)
    : clock_(clock),
      random_(random),
      limits_(limits),
      ice_(std::move(ice)),
      listener_(listener),
      addresses_(clock_, limits_) {}

void MemoryRooms::opened(const std::string& address) {
  addresses_.opened(address);
  ++total_;
}

// Call it once for each opened: total_ is lowered without the check on zero that the address's own
// count has.
void MemoryRooms::closed(const std::string& address) {
  addresses_.closed(address);
  --total_;
}

AddressCounts MemoryRooms::countsFor(const std::string& address) const {
  AddressCounts counts;
  counts.connections = addresses_.connections(address);
  counts.total = total_;
  counts.lockedOut = addresses_.lockedOut(address);
  // Empty rooms count until they go: one address cannot make rooms without end
  // by leaving each one it makes.
  counts.openRooms = addresses_.rooms(address);
  return counts;
}

void MemoryRooms::commit(Room& room, RoomChange change) {
  change.version = room.copy.state.version + 1;
  const auto abandoned = room.copy.apply(change, {instance_, listener_, ice_, clock_.unixMs()});
  if (room.copy.state.members.empty()) {
    // Set just once per empty spell, so that another change to an empty room does not put off its
    // end.
    if (!room.emptySince) room.emptySince = clock_.steadyMs();
  } else {
    room.emptySince.reset();
  }
  // Applying a change can leave an owner behind who must then leave too. That departure is a
  // change of its own, with the next version, and the nested commit works out again whether the
  // room is empty.
  if (abandoned) {
    if (auto leaving = decideLeave(room.copy.state, *abandoned)) commit(room, std::move(*leaving));
  }
}

void MemoryRooms::create(const Seat& seat) {
  if (const auto refusal = admit(limits_, countsFor(seat.address), Ask::create)) {
    listener_.refused(seat.owner.connection, *refusal);
    return;
  }
  std::string code;
  // Draws again while the code is in use: operator[] below would otherwise return somebody else's
  // room.
  do {
    code = makeRoomCode(random_);
  } while (rooms_.count(code));
  Room& room = rooms_[code];
  room.copy.state.code = code;
  // Remembered so that sweep can lower this same address's count, even when the creator left long
  // before.
  room.copy.state.creator = seat.address;
  addresses_.roomMade(seat.address);
  commit(room, decideJoin(room.copy.state, seat, random_, limits_).change);
}

void MemoryRooms::join(const std::string& code, const Seat& seat) {
  if (const auto refusal = admit(limits_, countsFor(seat.address), Ask::join)) {
    listener_.refused(seat.owner.connection, *refusal);
    return;
  }
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) {
    // Reached after admit has let the address through, so a join refused there does not count as a
    // wrong code.
    addresses_.wrongCode(seat.address);
    listener_.refused(seat.owner.connection, Refusal::roomNotFound);
    return;
  }
  auto outcome = decideJoin(found->second.copy.state, seat, random_, limits_);
  if (outcome.refusal) {
    listener_.refused(seat.owner.connection, *outcome.refusal);
    return;
  }
  commit(found->second, std::move(outcome.change));
}

void MemoryRooms::leave(const std::string& code, const Owner& owner) {
  const auto found = rooms_.find(code);
  // The room may have been swept since, in which case there is nothing to leave.
  if (found == rooms_.end()) return;
  if (auto change = decideLeave(found->second.copy.state, owner)) commit(found->second, std::move(*change));
}

void MemoryRooms::status(const std::string& code, const Owner& owner, const StatusFlags& flags) {
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) return;
  auto outcome = decideStatus(found->second.copy.state, owner, flags);
  // The two results are independent: the sender may get this notice with or without a change to
  // the room.
  if (outcome.takenBy) listener_.send(owner.connection, temoinTakenFrame(*outcome.takenBy));
  if (outcome.change) commit(found->second, std::move(*outcome.change));
}

void MemoryRooms::forward(const std::string& code, const Owner& owner, const ClientMessage& message) {
  const auto found = rooms_.find(code);
  if (found == rooms_.end()) return;
  if (auto change = decideForward(found->second.copy.state, owner, message, clock_.unixMs()))
    commit(found->second, std::move(*change));
}

void MemoryRooms::sweep() {
  const std::int64_t now = clock_.steadyMs();
  std::erase_if(rooms_, [&](const auto& item) {
    // With emptyRoomMs at 60000, a room empty since 10000 stays at 69999 and goes at 70000.
    if (!item.second.emptySince || now - *item.second.emptySince < limits_.emptyRoomMs) return false;
    addresses_.roomGone(item.second.copy.state.creator);
    return true;
  });
  // Comes after the rooms, so that an address whose last room has just gone can be forgotten in
  // the same pass.
  addresses_.sweep();
}

} // namespace lisorel::relay
