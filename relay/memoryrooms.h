#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "clock.h"
#include "hub.h"

namespace lisorel::relay {

// What one address has done lately: its open connections, the rooms it made
// that are still there (empty ones too, until they go) and its wrong codes.
class AddressBook {
 public:
  AddressBook(const Clock& clock, const Limits& limits) : clock_(clock), limits_(limits) {}
  void opened(const std::string& address) { ++entries_[address].connections; }
  void closed(const std::string& address);
  int connections(const std::string& address) const;
  void roomMade(const std::string& address) { ++entries_[address].rooms; }
  void roomGone(const std::string& address);
  int rooms(const std::string& address) const;
  bool lockedOut(const std::string& address) const;
  // A join with a code that names no room; enough of them lock the address out.
  void wrongCode(const std::string& address);
  // Forgets addresses with nothing left to remember.
  void sweep();

 private:
  struct Entry {
    int connections = 0;
    int rooms = 0;
    int wrong = 0;
    std::int64_t firstWrong = 0;
    std::int64_t lockedUntil = 0;
  };
  const Clock& clock_;
  const Limits& limits_;
  std::unordered_map<std::string, Entry> entries_;
};

// Rooms kept in this process only.
class MemoryRooms final : public RoomBackend {
 public:
  MemoryRooms(const Clock& clock, RandomSource& random, Limits limits, std::string ice, BackendListener& listener);

  const std::string& instance() const override { return instance_; }
  void opened(const std::string& address) override;
  void closed(const std::string& address) override;
  void create(const Seat& seat) override;
  void join(const std::string& code, const Seat& seat) override;
  void leave(const std::string& code, const Owner& owner) override;
  void status(const std::string& code, const Owner& owner, const StatusFlags& flags) override;
  void forward(const std::string& code, const Owner& owner, const ClientMessage& message) override;

  // Ends the rooms left empty for too long; called every few seconds.
  void sweep();
  std::size_t roomCount() const { return rooms_.size(); }

 private:
  struct Room {
    RoomCopy copy;
    std::optional<std::int64_t> emptySince;
  };

  AddressCounts countsFor(const std::string& address) const;
  void commit(Room& room, RoomChange change);

  const Clock& clock_;
  RandomSource& random_;
  Limits limits_;
  std::string ice_;
  BackendListener& listener_;
  const std::string instance_;
  AddressBook addresses_;
  int total_ = 0;
  std::unordered_map<std::string, Room> rooms_;
};

} // namespace lisorel::relay
