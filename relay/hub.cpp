#include "hub.h"

#include <cctype>

namespace lisorel::relay {

Hub::Hub(Outbox& outbox, const Clock& clock) : outbox_(outbox), clock_(clock) {}

Owner Hub::ownerOf(ConnectionId connection) const { return {backend_->instance(), connection}; }

void Hub::opened(ConnectionId connection, std::string address) {
  backend_->opened(address);
  Connection state;
  state.address = std::move(address);
  connections_[connection] = std::move(state);
}

void Hub::leaveRoom(ConnectionId connection, Connection& state) {
  if (state.place == Place::seated) backend_->leave(state.code, ownerOf(connection));
  state.place = Place::none;
  state.code.clear();
}

void Hub::received(ConnectionId connection, std::string_view text) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection& state = found->second;
  auto message = readClientMessage(text);
  if (!message) return;

  switch (message->type) {
    case MessageType::create:
    case MessageType::join: {
      if (state.place == Place::asking) return;
      leaveRoom(connection, state);
      state.place = Place::asking;
      const Seat seat{message->clientId, message->name, state.address, ownerOf(connection)};
      if (message->type == MessageType::create) {
        backend_->create(seat);
      } else {
        std::string code = message->room;
        for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        backend_->join(code, seat);
      }
      return;
    }
    case MessageType::leave: leaveRoom(connection, state); return;
    case MessageType::status:
      if (state.place == Place::seated) backend_->status(state.code, ownerOf(connection), message->status);
      return;
    case MessageType::temoin:
      // Counted by member, not by connection: a reconnection keeps the count.
      if (state.place == Place::seated && temoins_.take(state.code + '/' + state.member, clock_.steadyMs()))
        backend_->forward(state.code, ownerOf(connection), *message);
      return;
    default:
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
  backend_->closed(address);
}

void Hub::send(ConnectionId connection, std::string_view frame) {
  if (frame.size() > kMaxMessageBytes) return; // never more than any client takes in
  outbox_.send(connection, frame);
}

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
  found->second.place = Place::none;
  found->second.code.clear();
  outbox_.close(connection, CloseCode::policy, "Place reprise par une autre connexion");
}

void Hub::refused(ConnectionId connection, Refusal refusal) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.place != Place::asking) return;
  found->second.place = Place::none;
  outbox_.send(connection, errorFrame(refusal));
}

} // namespace lisorel::relay
