#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "options.h"

struct redisReply;

namespace lisorel::relay {

// One connection to Redis (hiredis's asynchronous client) on the relay's event
// loop. Either for commands, or for the channels it subscribes to.
class RedisClient {
 public:
  RedisClient(boost::asio::io_context& io, RedisTarget target);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // `done` gets an empty text once connected, let in (AUTH) and on its database
  // (SELECT), else why it failed (after `timeout` at the most).
  void connect(std::chrono::milliseconds timeout, std::function<void(const std::string& error)> done);
  bool connected() const;
  // Ends the connection; `onLost` is not called for it.
  void disconnect();
  // The connection broke: every command waiting for a reply has been answered with
  // nothing first.
  void onLost(std::function<void(const std::string& reason)> lost);

  // `done` gets the reply, or nullptr when the connection went first.
  using Done = std::function<void(redisReply* reply)>;
  void command(const std::vector<std::string_view>& arguments, Done done);
  // Runs before each command is queued: what its user holds back to send together
  // goes ahead of it.
  void beforeEachCommand(std::function<void()> before);

  // "subscribe", "unsubscribe" and "message" replies of every channel.
  using Message = std::function<void(std::string_view kind, std::string_view channel, std::string_view payload)>;
  void onMessage(Message message);
  void subscribe(const std::string& channel);
  void unsubscribe(const std::string& channel);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

} // namespace lisorel::relay
