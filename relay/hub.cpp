/*
 * Stands between the server's connections and the rooms: each text frame becomes a call on the
 * backend, and the backend's outcomes become frames sent or connections closed. A connection goes
 * from none to asking on create or join, to seated when the backend confirms, and back to none
 * when it leaves, is refused or loses its place. Status and temoin frames are first charged to a
 * member's and an address's share. setBackend() must come before the first connection, since the
 * backend is used unchecked.
 */
#include "hub.h"

#include <cctype>
#include <utility>

namespace lisorel::relay {

Hub::Hub(Outbox& outbox, const Clock& clock) : outbox_(outbox), clock_(clock) {}

Owner Hub::ownerOf(ConnectionId connection) const { return {backend_->instance(), connection}; }

void Hub::opened(ConnectionId connection, std::string address) {
  // Told before the address is moved into the connection's state below.
  backend_->opened(address);
  Connection state;
  state.address = std::move(address);
  connections_[connection] = std::move(state);
}

// Only a seated connection has a place for the backend to free. One still asking just returns to
// none, which makes a later seated() answer false. The held status goes too, so it is not told in
// the next room.
void Hub::leaveRoom(ConnectionId connection, Connection& state) {
  if (state.place == Place::seated) backend_->leave(state.code, ownerOf(connection));
  state.place = Place::none;
  state.code.clear();
  state.heldStatus.reset();
}

namespace {

// Both shares are taken, or neither.
bool takeBoth(MemberBudget& first, const std::string& firstKey, MemberBudget& second, const std::string& secondKey,
              std::int64_t nowMs) {
  // Both are asked before either is charged: a member within its share, at an address beyond its
  // own, uses up nothing.
  if (!first.allows(firstKey, nowMs) || !second.allows(secondKey, nowMs)) return false;
  first.take(firstKey, nowMs);
  second.take(secondKey, nowMs);
  return true;
}

} // namespace

// The keys carry the room code, so one address in two rooms has two shares. Beyond a share the
// flags stay held, and no timer retries them: a later frame from the member does.
void Hub::tellStatus(ConnectionId connection, Connection& state) {
  if (!state.heldStatus || state.place != Place::seated) return;
  if (!takeBoth(statuses_, state.code + '/' + state.member, addressStatuses_, state.code + '/' + state.address,
                clock_.steadyMs()))
    return;
  const StatusFlags flags = *std::exchange(state.heldStatus, std::nullopt);
  backend_->status(state.code, ownerOf(connection), flags);
}

void Hub::received(ConnectionId connection, std::string_view text) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection& state = found->second;
  auto message = readClientMessage(text);
  // An unreadable frame is dropped without an answer, and the connection stays open.
  if (!message) return;

  switch (message->type) {
    case MessageType::create:
    case MessageType::join: {
      if (state.place == Place::asking) return;
      leaveRoom(connection, state);
      // Set before the backend is called, because its outcome may come back within the call, and
      // seated() and refused() accept only a connection that is asking.
      state.place = Place::asking;
      const Seat seat{message->clientId, message->name, state.address, ownerOf(connection)};
      if (message->type == MessageType::create) {
        backend_->create(seat);
      } else {
        std::string code = message->room;
        // Room codes are taken in either case: "ab2c" joins "AB2C". The cast matters, as toupper()
        // is undefined for a negative char.
        for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        backend_->join(code, seat);
      }
      return;
    }
    case MessageType::leave: leaveRoom(connection, state); return;
    case MessageType::status:
      if (state.place != Place::seated) return;
      if (!state.heldStatus) state.heldStatus.emplace();
      // Merged into what is still held, so several changes beyond the share go out as one.
      mergeStatus(*state.heldStatus, message->status);
      tellStatus(connection, state);
      return;
    case MessageType::temoin:
      // Counted by member, not by connection: a reconnection keeps the count; and
      // by address, which a new clientId does not change.
      tellStatus(connection, state);
      // Beyond either share the announcement is dropped, not held as a status is.
      if (state.place == Place::seated && takeBoth(temoins_, state.code + '/' + state.member, addressTemoins_,
                                                   state.code + '/' + state.address, clock_.steadyMs()))
        backend_->forward(state.code, ownerOf(connection), *message);
      return;
    default:
      // A held status gets its try first, to reach the backend ahead of this frame.
      tellStatus(connection, state);
      if (state.place == Place::seated) backend_->forward(state.code, ownerOf(connection), *message);
      return;
  }
}

void Hub::closed(ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  leaveRoom(connection, found->second);
  const std::string address = std::move(found->second.address);
  connections_.erase(found);
  presence_.erase(connection);
  backend_->closed(address);
}

void Hub::send(ConnectionId connection, std::string_view frame) {
  if (frame.size() > kMaxMessageBytes) return; // never more than any client takes in
  // What follows a member list comes after it.
  if (const auto waiting = presence_.find(connection); waiting != presence_.end()) {
    // Taken out of the map before sending, so that sendPresence() does not send the same list
    // again.
    const std::string list = std::move(waiting->second);
    presence_.erase(waiting);
    outbox_.send(connection, list);
  }
  outbox_.send(connection, frame);
}

void Hub::presence(ConnectionId connection, std::string_view frame) {
  if (frame.size() > kMaxMessageBytes) return;
  if (!later_) return outbox_.send(connection, frame);
  presence_[connection] = std::string(frame);
  // Only the turn's first list posts the task: three lists for one connection make one task and
  // one frame, the third.
  if (std::exchange(presencePosted_, true)) return;
  later_([this] { sendPresence(); });
}

void Hub::sendPresence() {
  // Cleared before sending, so that a list arriving meanwhile posts a task of its own.
  presencePosted_ = false;
  // Taken first: a connection that sending drops is forgotten meanwhile.
  const auto waiting = std::exchange(presence_, {});
  for (const auto& [connection, list] : waiting) outbox_.send(connection, list);
}

// False tells the backend that the connection closed or stopped asking meanwhile. The code comes
// from the backend because a create request carries none.
bool Hub::seated(ConnectionId connection, const std::string& code, const std::string& memberId) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.place != Place::asking) return false;
  found->second.place = Place::seated;
  found->second.code = code;
  found->second.member = memberId;
  return true;
}

void Hub::unseated(ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.place != Place::seated) return;
  // Cleared before the close, so that closed() finds no place to leave: the backend has already
  // given it to another connection.
  found->second.place = Place::none;
  found->second.code.clear();
  found->second.heldStatus.reset();
  presence_.erase(connection);
  outbox_.close(connection, CloseCode::policy, "Place reprise par une autre connexion");
}

void Hub::refused(ConnectionId connection, Refusal refusal) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.place != Place::asking) return;
  found->second.place = Place::none;
  outbox_.send(connection, errorFrame(refusal));
}

} // namespace lisorel::relay
