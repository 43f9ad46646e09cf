/*
 * Forwards TCP connections to a local port and holds the bytes back for a fixed time. Each
 * accepted connection gets a second one to the target and two Pumps, one for each direction, which
 * keep themselves alive through the handlers they have pending. All handlers run on the one thread
 * that SlowLink starts, so the queues need no lock.
 */
#include "slowlink.h"

#include <array>
#include <deque>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace lisorel::relay::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// One direction of one connection: what is read waits its latency, then goes out
// in the order it came.
struct Pump : std::enable_shared_from_this<Pump> {
  // The parameter `to` has been moved from by the time the timer is made, hence this->to; it also
  // has to be declared before `timer`.
  Pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to, std::chrono::milliseconds latency)
      : from(std::move(from)), to(std::move(to)), timer(this->to->get_executor()), latency(latency) {}

  struct Chunk {
    std::chrono::steady_clock::time_point due;
    std::vector<char> bytes;
  };

  void read() {
    from->async_read_some(asio::buffer(buffer), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
      if (ec) return self->end();
      // The due time counts from the arrival, so delays do not add up: with 50 ms, chunks read at
      // 0 and 10 ms leave at about 50 and 60.
      self->chunks.push_back({std::chrono::steady_clock::now() + self->latency,
                              std::vector<char>(self->buffer.begin(), self->buffer.begin() + n)});
      // A chunk stays queued until it is written, so a size of one means that no write is under
      // way; starting a second would mix the bytes.
      if (self->chunks.size() == 1) self->write();
      self->read();
    });
  }

  void write() {
    timer.expires_at(chunks.front().due);
    timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      asio::async_write(*self->to, asio::buffer(self->chunks.front().bytes),
                        [self](boost::system::error_code ec, std::size_t) {
                          if (ec) return self->end();
                          self->chunks.pop_front();
                          if (!self->chunks.empty()) self->write();
                        });
    });
  }

  // Closing both sockets also fails the other direction's pending read, so both Pumps stop; chunks
  // still waiting are dropped.
  void end() {
    boost::system::error_code ignored;
    from->close(ignored);
    to->close(ignored);
  }

  std::shared_ptr<tcp::socket> from, to;
  asio::steady_timer timer;
  std::chrono::milliseconds latency;
  std::array<char, 16384> buffer{};
  std::deque<Chunk> chunks;
};

} // namespace

struct SlowLink::Impl {
  Impl(std::uint16_t target, std::chrono::milliseconds latency)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), target(target), latency(latency) {}

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto near = std::make_shared<tcp::socket>(std::move(socket));
      auto far = std::make_shared<tcp::socket>(io);
      far->async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target),
                         [this, near, far](boost::system::error_code ec) {
                           if (ec) return;
                           std::make_shared<Pump>(near, far, latency)->read();
                           std::make_shared<Pump>(far, near, latency)->read();
                         });
      accept();
    });
  }

  asio::io_context io;
  tcp::acceptor acceptor;
  std::uint16_t target;
  std::chrono::milliseconds latency;
  std::thread thread;
};

SlowLink::SlowLink(std::uint16_t target, std::chrono::milliseconds latency)
    : impl_(std::make_shared<Impl>(target, latency)) {
  // Queued before the thread starts, as run() returns at once when it has no work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

SlowLink::~SlowLink() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t SlowLink::port() const { return impl_->acceptor.local_endpoint().port(); }

} // namespace lisorel::relay::test
