#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "clock.h"
#include "rooms.h"
#include "wsframe.h"

namespace lisorel::relay {

// The connections of this instance, as the server sees them.
class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void send(ConnectionId connection, std::string_view frame) = 0;
  // Ends a connection from the relay's side; the server reports it closed later.
  virtual void close(ConnectionId connection, CloseCode code, std::string_view reason) = 0;
};

class BackendListener : public RoomListener {
 public:
  virtual void refused(ConnectionId connection, Refusal refusal) = 0;
};

// Where the rooms are kept: in this process, or shared with other instances.
// Outcomes come back through the BackendListener, at once or later.
class RoomBackend {
 public:
  virtual ~RoomBackend() = default;
  virtual const std::string& instance() const = 0;
  virtual void opened(const std::string& address) = 0;
  virtual void closed(const std::string& address) = 0;
  virtual void create(const Seat& seat) = 0;
  virtual void join(const std::string& code, const Seat& seat) = 0;
  virtual void leave(const std::string& code, const Owner& owner) = 0;
  virtual void status(const std::string& code, const Owner& owner, const StatusFlags& flags) = 0;
  virtual void forward(const std::string& code, const Owner& owner, const ClientMessage& message) = 0;
};

// Reads what each connection sends and hands it to the rooms.
class Hub final : public BackendListener {
 public:
  // "temoin" announcements passed on per member within a minute; each one
  // becomes an entry in every other member's library.
  static constexpr int kTemoinsPerMinute = 10;

  Hub(Outbox& outbox, const Clock& clock);
  void setBackend(RoomBackend* backend) { backend_ = backend; }

  void opened(ConnectionId connection, std::string address);
  void received(ConnectionId connection, std::string_view text);
  void closed(ConnectionId connection);

  std::size_t connectionCount() const { return connections_.size(); }
  // Whether the connection holds a place in a room, or is asking for one.
  bool inRoom(ConnectionId connection) const {
    const auto found = connections_.find(connection);
    return found != connections_.end() && found->second.place != Place::none;
  }

  void send(ConnectionId connection, std::string_view frame) override;
  bool seated(ConnectionId connection, const std::string& code, const std::string& memberId) override;
  void unseated(ConnectionId connection) override;
  void refused(ConnectionId connection, Refusal refusal) override;

 private:
  enum class Place { none, asking, seated };
  struct Connection {
    std::string address;
    Place place = Place::none;
    std::string code;
    std::string member; // the participant id while seated
  };

  Owner ownerOf(ConnectionId connection) const;
  void leaveRoom(ConnectionId connection, Connection& state);

  Outbox& outbox_;
  const Clock& clock_;
  RoomBackend* backend_ = nullptr;
  MemberBudget temoins_{kTemoinsPerMinute, 60'000};
  std::unordered_map<ConnectionId, Connection> connections_;
};

} // namespace lisorel::relay
