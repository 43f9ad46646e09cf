#pragma once

#include <functional>
#include <optional>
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
  // becomes an entry in every other member's library. A member that leaves and
  // joins again under another clientId is a new member: its address, which it
  // cannot change so, has a share of its own in each room.
  static constexpr int kTemoinsPerMinute = protocol::kTemoinsPerMemberPerMinute;
  static constexpr int kTemoinsPerAddressPerMinute = protocol::kTemoinsPerAddressPerMinute;
  // Status changes taken per member, and per address in a room, within ten
  // seconds; each one sends the room's member list to every member. Those beyond
  // are held, the last flags winning, until the member's next frame within its share.
  static constexpr int kStatusesPerTenSeconds = protocol::kStatusesPerMemberPerTenSeconds;
  static constexpr int kStatusesPerAddressPerTenSeconds = protocol::kStatusesPerAddressPerTenSeconds;

  Hub(Outbox& outbox, const Clock& clock);
  void setBackend(RoomBackend* backend) { backend_ = backend; }
  // Runs a task once what the event loop found ready is handled. With it, a
  // member list that a newer one replaces within the turn is not sent: each
  // connection gets the last one, once, before any other frame that follows it.
  using Later = std::function<void(std::function<void()>)>;
  void setLater(Later later) { later_ = std::move(later); }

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
  void presence(ConnectionId connection, std::string_view frame) override;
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
    std::optional<StatusFlags> heldStatus; // beyond the member's share, not yet told
  };

  Owner ownerOf(ConnectionId connection) const;
  void leaveRoom(ConnectionId connection, Connection& state);
  // Tells the held status when the member and its address are within their shares.
  void tellStatus(ConnectionId connection, Connection& state);
  void sendPresence();

  Outbox& outbox_;
  const Clock& clock_;
  RoomBackend* backend_ = nullptr;
  MemberBudget temoins_{kTemoinsPerMinute, 60'000};
  MemberBudget addressTemoins_{kTemoinsPerAddressPerMinute, 60'000};
  MemberBudget statuses_{kStatusesPerTenSeconds, 10'000};
  MemberBudget addressStatuses_{kStatusesPerAddressPerTenSeconds, 10'000};
  std::unordered_map<ConnectionId, Connection> connections_;
  Later later_;
  std::unordered_map<ConnectionId, std::string> presence_; // waiting for the end of the turn
  bool presencePosted_ = false;
};

} // namespace lisorel::relay
