/*
 * Drives a hiredis asynchronous context from a Boost.Asio event loop. connect opens the context
 * and gives hiredis the hooks by which it asks for socket readiness; arm turns those wishes into
 * waits whose handlers call back into hiredis. Once the socket is up, AUTH and SELECT go through
 * the handshake queue before the client counts as connected. A command then carries its callback
 * in a Pending until the reply, or its absence, comes back. Freeing the context leads to detach,
 * after which handlers of older waits return at once.
 */
#include "redisclient.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace lisorel::relay {

namespace asio = boost::asio;

struct RedisClient::Impl {
  Impl(asio::io_context& io, RedisTarget target) : io(io), target(std::move(target)), connectTimer(io) {}

  asio::io_context& io;
  RedisTarget target;
  asio::steady_timer connectTimer;
  redisAsyncContext* context = nullptr;
  std::unique_ptr<asio::posix::stream_descriptor> socket;
  // Each context gets a new generation, so that waits of an old one do nothing.
  std::uint64_t generation = 0;
  // The want flags are what hiredis last asked for, the waiting flags are the waits Asio has in
  // flight. Keeping them apart lets arm run repeatedly without starting a second wait of the same
  // kind.
  bool wantRead = false, wantWrite = false, readWaiting = false, writeWaiting = false;
  bool isConnected = false, leaving = false;
  // Set while a connection attempt is open. Whoever ends the attempt takes it out with
  // std::exchange, so a second ending finds nothing to call.
  std::function<void(const std::string&)> connectDone;
  std::function<void(const std::string&)> lost;
  Message message;
  std::function<void()> before;
  std::vector<std::vector<std::string>> handshake; // commands sent once connected, in turn

  // An Asio wait fires once, so each handler comes back here to start another for as long as
  // hiredis still wants it.
  void arm() {
    if (!socket) return;
    const auto mine = generation;
    if (wantRead && !readWaiting) {
      readWaiting = true;
      socket->async_wait(asio::posix::stream_descriptor::wait_read, [this, mine](boost::system::error_code ec) {
        // The context this wait was for is gone or replaced: the flags now belong to its successor
        // and must stay as they are.
        if (mine != generation) return;
        readWaiting = false;
        if (ec || !context) return;
        if (wantRead) redisAsyncHandleRead(context);
        // Handling the read can run callbacks that free the context. detach has then changed the
        // generation, and there is nothing left to arm.
        if (mine == generation) arm();
      });
    }
    if (wantWrite && !writeWaiting) {
      writeWaiting = true;
      socket->async_wait(asio::posix::stream_descriptor::wait_write, [this, mine](boost::system::error_code ec) {
        if (mine != generation) return;
        writeWaiting = false;
        if (ec || !context) return;
        if (wantWrite) redisAsyncHandleWrite(context);
        if (mine == generation) arm();
      });
    }
  }

  // hiredis frees its context: the descriptor is its to close.
  void detach() {
    ++generation;
    context = nullptr;
    if (socket) {
      // Lets go of the descriptor without closing it; destroying the stream would otherwise close
      // it, and hiredis would close the same number again.
      socket->release();
      socket.reset();
    }
    wantRead = wantWrite = readWaiting = writeWaiting = false;
  }

  // An empty text means success. If the attempt was already answered, this just stops the timer.
  void finishConnect(const std::string& error) {
    connectTimer.cancel();
    if (auto done = std::exchange(connectDone, nullptr)) done(error);
  }

  static Impl* of(const redisAsyncContext* c) { return static_cast<Impl*>(c->data); }

  static void addRead(void* p) {
    auto* self = static_cast<Impl*>(p);
    self->wantRead = true;
    self->arm();
  }
  static void delRead(void* p) { static_cast<Impl*>(p)->wantRead = false; }
  static void addWrite(void* p) {
    auto* self = static_cast<Impl*>(p);
    self->wantWrite = true;
    self->arm();
  }
  static void delWrite(void* p) { static_cast<Impl*>(p)->wantWrite = false; }
  static void cleanup(void* p) { static_cast<Impl*>(p)->detach(); }

  static void connected(const redisAsyncContext* c, int status) {
    Impl* self = of(c);
    if (status != REDIS_OK) {
      // hiredis frees the context after this returns.
      self->finishConnect(c->errstr[0] ? c->errstr : "connexion refusée");
      return;
    }
    self->letIn();
  }

  // AUTH, then SELECT, before anything else: hiredis sends commands in order.
  void letIn() {
    if (!target.password.empty()) {
      std::vector<std::string> auth = {"AUTH"};
      // Without a user name, AUTH takes its one-argument form, which is for Redis's default user.
      if (!target.user.empty()) auth.push_back(target.user);
      auth.push_back(target.password);
      handshake.push_back(std::move(auth));
    }
    if (target.database != 0) handshake.push_back({"SELECT", std::to_string(target.database)});
    nextStep();
  }
  void nextStep() {
    if (handshake.empty()) {
      // Reached at once when the target has neither password nor database number. The flag is set
      // before the caller hears of it, so that it can send commands from inside its callback.
      isConnected = true;
      return finishConnect("");
    }
    // argv points into this vector, which has to last until hiredis has formatted the command into
    // its own buffer.
    const std::vector<std::string> step = std::move(handshake.front());
    handshake.erase(handshake.begin());
    std::vector<const char*> argv;
    std::vector<std::size_t> sizes;
    for (const auto& a : step) {
      argv.push_back(a.data());
      sizes.push_back(a.size());
    }
    redisAsyncCommandArgv(context, stepReplied, nullptr, static_cast<int>(argv.size()), argv.data(), sizes.data());
  }
  static void stepReplied(redisAsyncContext* c, void* r, void*) {
    Impl* self = of(c);
    const auto* reply = static_cast<const redisReply*>(r);
    if (!reply || !self->connectDone) return; // the connection is going: its callback says so
    if (reply->type == REDIS_REPLY_ERROR) {
      // Redis's own words ("WRONGPASS …", "NOAUTH …", "ERR DB index …"), which hold no password.
      const std::string error(reply->str, reply->len);
      self->handshake.clear();
      // Put off to a later turn, so that the context is not freed from inside its own reply
      // callback. The timer may have answered by then, hence the second look at connectDone.
      asio::post(self->io, [self, error] {
        auto done = std::exchange(self->connectDone, nullptr);
        if (!done) return;
        self->connectTimer.cancel();
        if (self->context) {
          self->leaving = true;
          redisAsyncFree(self->context);
        }
        done(error);
      });
      return;
    }
    self->nextStep();
  }

  static void disconnected(const redisAsyncContext* c, int status) {
    Impl* self = of(c);
    // Read before it is cleared: a connection that had finished its handshake is reported as lost,
    // one that breaks during the handshake as a failed connect.
    const bool wasConnected = self->isConnected;
    self->isConnected = false;
    self->detach();
    const std::string reason = c->errstr[0] ? c->errstr : "connexion fermée";
    if (self->connectDone) {
      self->finishConnect(reason);
      return;
    }
    if (wasConnected && !self->leaving && self->lost) {
      // Copied into the posted call, so that the handler runs after hiredis has finished tearing
      // the context down.
      const auto lost = self->lost;
      asio::post(self->io, [lost, reason] { lost(reason); });
    }
  }

  // Travels through hiredis as the command's private data until replied takes it back and deletes
  // it.
  struct Pending {
    Done done;
    asio::io_context* io;
  };

  static void replied(redisAsyncContext*, void* reply, void* privdata) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(privdata));
    if (!pending->done) return;
    // Without a reply the connection is going: the caller hears of it in a later
    // turn, never from inside hiredis tearing the context down.
    if (!reply) asio::post(*pending->io, [done = std::move(pending->done)] { done(nullptr); });
    else pending->done(static_cast<redisReply*>(reply));
  }

  // A reply holds the kind, the channel and the payload. For "subscribe" and "unsubscribe" the
  // third element is a count, an integer, so it reaches the handler as an empty text.
  static void channelReply(redisAsyncContext* c, void* r, void*) {
    auto* reply = static_cast<redisReply*>(r);
    Impl* self = of(c);
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements < 3 || !self->message) return;
    const auto text = [&](std::size_t i) {
      const redisReply* e = reply->element[i];
      return e->type == REDIS_REPLY_STRING ? std::string_view(e->str, e->len) : std::string_view();
    };
    self->message(text(0), text(1), text(2));
  }
};

RedisClient::RedisClient(asio::io_context& io, RedisTarget target)
    : impl_(std::make_unique<Impl>(io, std::move(target))) {}

RedisClient::~RedisClient() {
  if (impl_->context) {
    impl_->leaving = true;
    redisAsyncFree(impl_->context);
  }
}

void RedisClient::connect(std::chrono::milliseconds timeout, std::function<void(const std::string&)> done) {
  Impl& s = *impl_;
  // The earlier context is freed before the new callback is stored; its disconnect callback would
  // otherwise end the new attempt.
  if (s.context) {
    s.leaving = true;
    redisAsyncFree(s.context);
  }
  s.leaving = false;
  s.isConnected = false;
  s.handshake.clear();
  s.connectDone = std::move(done);
  redisAsyncContext* c = s.target.socketPath.empty() ? redisAsyncConnect(s.target.tcp.host.c_str(), s.target.tcp.port)
                                                     : redisAsyncConnectUnix(s.target.socketPath.c_str());
  // A context that failed at once has no hooks yet, so freeing it calls nothing here. The caller
  // is told after connect has returned.
  if (!c || c->err) {
    const std::string error = c ? c->errstr : "mémoire insuffisante";
    if (c) redisAsyncFree(c);
    asio::post(s.io, [&s, error] { s.finishConnect(error); });
    return;
  }
  s.context = c;
  c->data = &s;
  c->ev.data = &s;
  c->ev.addRead = Impl::addRead;
  c->ev.delRead = Impl::delRead;
  c->ev.addWrite = Impl::addWrite;
  c->ev.delWrite = Impl::delWrite;
  c->ev.cleanup = Impl::cleanup;
  ++s.generation;
  s.socket = std::make_unique<asio::posix::stream_descriptor>(s.io, c->c.fd);
  redisAsyncSetConnectCallback(c, Impl::connected);
  redisAsyncSetDisconnectCallback(c, Impl::disconnected);
  // hiredis waits for the socket to become writable to finish connecting.
  Impl::addWrite(&s);
  s.connectTimer.expires_after(timeout);
  s.connectTimer.async_wait([&s](boost::system::error_code ec) {
    // An error code here means that the attempt ended first and cancelled the timer.
    if (ec || !s.connectDone) return;
    // Taken out before the free, so that the caller gets the text below and not the one from
    // disconnected.
    auto done = std::exchange(s.connectDone, nullptr);
    if (s.context) {
      s.leaving = true;
      redisAsyncFree(s.context);
    }
    done("pas de réponse");
  });
}

bool RedisClient::connected() const { return impl_->isConnected && impl_->context; }

void RedisClient::disconnect() {
  if (!impl_->context) return;
  impl_->leaving = true;
  impl_->isConnected = false;
  redisAsyncFree(impl_->context);
}

void RedisClient::onLost(std::function<void(const std::string&)> lost) { impl_->lost = std::move(lost); }

void RedisClient::beforeEachCommand(std::function<void()> before) { impl_->before = std::move(before); }

void RedisClient::command(const std::vector<std::string_view>& arguments, Done done) {
  if (impl_->before) impl_->before();
  if (!connected()) {
    if (done) asio::post(impl_->io, [done] { done(nullptr); });
    return;
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> sizes;
  for (const auto& a : arguments) {
    argv.push_back(a.data());
    sizes.push_back(a.size());
  }
  auto* privdata = new Impl::Pending{std::move(done), &impl_->io};
  if (redisAsyncCommandArgv(impl_->context, Impl::replied, privdata, static_cast<int>(argv.size()), argv.data(),
                            sizes.data()) != REDIS_OK) {
    // hiredis did not take the command, so replied will not run for it: the Pending is taken back
    // here and its caller still gets an answer.
    std::unique_ptr<Impl::Pending> owned(privdata);
    if (owned->done) asio::post(impl_->io, [d = std::move(owned->done)] { d(nullptr); });
  }
}

void RedisClient::onMessage(Message message) { impl_->message = std::move(message); }

void RedisClient::subscribe(const std::string& channel) {
  if (!connected()) return;
  const char* argv[] = {"SUBSCRIBE", channel.data()};
  const std::size_t sizes[] = {9, channel.size()};
  redisAsyncCommandArgv(impl_->context, Impl::channelReply, nullptr, 2, argv, sizes);
}

void RedisClient::unsubscribe(const std::string& channel) {
  if (!connected()) return;
  const char* argv[] = {"UNSUBSCRIBE", channel.data()};
  const std::size_t sizes[] = {11, channel.size()};
  redisAsyncCommandArgv(impl_->context, Impl::channelReply, nullptr, 2, argv, sizes);
}

} // namespace lisorel::relay
