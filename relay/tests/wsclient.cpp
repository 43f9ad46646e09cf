/*
 * A blocking WebSocket client for tests, with helpers that enter a room and a one-shot HTTP GET.
 * The constructor connects and shakes hands on the caller's thread, then starts a thread that runs
 * the io_context and a read loop. That loop puts incoming messages and the final close code under
 * a mutex, where next, nextOf and closed wait for them. Sends and closes are posted to the same io
 * thread, so the stream is not used from two threads at once.
 */
#include "wsclient.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace lisorel::relay::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Must be owned by a shared_ptr, since the read handler keeps it alive through shared_from_this.
struct WsClient::Impl : std::enable_shared_from_this<WsClient::Impl> {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  // Filled by the constructor before the first read; withStream dereferences it without a check.
  std::variant<std::unique_ptr<Plain>, std::unique_ptr<Secure>> ws;
  std::thread thread;
  beast::flat_buffer buffer;
  // Guards frames and closeCode, which the io thread writes and the caller's thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> frames;
  std::optional<int> closeCode;
  bool silent = false;
  // Keeps io.run() from returning when the read loop ends. Otherwise work posted after the peer
  // closed would never run and onThread would wait forever.
  asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};

  template <class F>
  void withStream(F&& f) {
    std::visit([&](auto& s) { f(*s); }, ws);
  }

  // Keeps one read pending and starts the next from its own handler. An error ends the loop and
  // records a close code.
  void readLoop() {
    withStream([this](auto& s) {
      s.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        std::lock_guard lock(self->mutex);
        if (ec) {
          // 1006 is the standard code for a connection lost without a close frame; it stays unless
          // the peer closed properly.
          int code = 1006;
          self->withStream([&](auto& stream) {
            if (ec == websocket::error::closed) code = stream.reason().code;
          });
          self->closeCode = code;
          self->changed.notify_all();
          return;
        }
        self->frames.push_back(beast::buffers_to_string(self->buffer.data()));
        // async_read appends to the buffer, so without this the next message would start with the
        // old one.
        self->buffer.consume(self->buffer.size());
        self->changed.notify_all();
        // The mutex is still held here. That is fine because asio never runs the handler inside
        // the call that starts the read.
        self->readLoop();
      });
    });
  }

  // Runs `f` on the io thread and waits for it, so `f` may capture the caller's locals by
  // reference. The io thread must be running and must not be the caller, or the wait never ends.
  template <class F>
  void onThread(F&& f) {
    std::promise<void> done;
    asio::post(io, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
};

WsClient::WsClient(std::uint16_t port, Settings settings) : impl_(std::make_shared<Impl>()) {
  Impl& c = *impl_;
  // Lets a self-signed certificate through.
  c.tls.set_verify_mode(ssl::verify_none);
  tcp::resolver resolver(c.io);
  const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
  auto connect = [&](beast::tcp_stream& stream) {
    if (settings.from.empty()) {
      stream.connect(endpoints);
      return;
    }
    stream.socket().open(tcp::v4());
    // Port 0 lets the system pick a free port; the server sees the connection coming from `from`.
    stream.socket().bind({asio::ip::make_address(settings.from), 0});
    // On the one endpoint: connecting to a list opens the socket again, unbound.
    stream.socket().connect(endpoints.begin()->endpoint());
  };
  auto configure = [](auto& s) {
    s.read_message_max(64 * 1024 * 1024);
    // Sends each message as one frame instead of splitting it at the write buffer's size.
    s.auto_fragment(false);
  };
  if (settings.tls) {
    auto s = std::make_unique<Impl::Secure>(c.io, c.tls);
    connect(beast::get_lowest_layer(*s));
    // TLS has to be up before the WebSocket handshake, which travels inside it.
    s->next_layer().handshake(ssl::stream_base::client);
    configure(*s);
    s->handshake("127.0.0.1", settings.path);
    c.ws = std::move(s);
  } else {
    auto s = std::make_unique<Impl::Plain>(c.io);
    connect(beast::get_lowest_layer(*s));
    configure(*s);
    s->handshake("127.0.0.1", settings.path);
    c.ws = std::move(s);
  }
  // Started before the thread exists, so setting up the first read cannot race with its handler.
  c.readLoop();
  c.thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Closing needs the io thread, so it comes before the stop. The join must precede the release of
// impl_, to which the thread holds a bare pointer.
WsClient::~WsClient() {
  if (!impl_->silent) close();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void WsClient::sendText(const std::string& text) {
  impl_->onThread([&] {
    // A failed write is not reported; a lost connection shows up through closed().
    beast::error_code ignored;
    impl_->withStream([&](auto& s) { s.write(asio::buffer(text), ignored); });
  });
}

void WsClient::send(const json& message) { sendText(message.dump()); }

std::optional<json> WsClient::next(std::chrono::milliseconds within) {
  std::unique_lock lock(impl_->mutex);
  // Wakes for a message or a close. Messages queued before the close are still handed out first;
  // nothing comes back only when the queue is empty.
  if (!impl_->changed.wait_for(lock, within, [&] { return !impl_->frames.empty() || impl_->closeCode; }))
    return std::nullopt;
  if (impl_->frames.empty()) return std::nullopt;
  std::string text = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  // With exceptions off, bad JSON gives a discarded value rather than a throw. nextOf skips it
  // because it is not an object.
  return json::parse(text, nullptr, false);
}

std::optional<json> WsClient::nextOf(const std::string& type, std::chrono::milliseconds within) {
  // One deadline covers all the waits: with 1000 ms allowed and an unwanted frame after 300 ms,
  // 700 ms remain. Frames of other types are dropped, not put back.
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if (frame->is_object() && frame->value("type", "") == type) return frame;
  }
}

std::optional<int> WsClient::closed(std::chrono::milliseconds within) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, within, [&] { return impl_->closeCode.has_value(); });
  return impl_->closeCode;
}

// Stops reading without closing the socket, so the peer gets neither a close frame nor pongs. The
// flag keeps close() from posting to the stopped io_context.
void WsClient::goSilent() {
  impl_->silent = true;
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void WsClient::close() {
  if (impl_->silent) return;
  {
    // Released before onThread: the read handler takes this mutex on the io thread, and holding it
    // while waiting for that thread could deadlock.
    std::lock_guard lock(impl_->mutex);
    if (impl_->closeCode) return;
  }
  impl_->onThread([&] {
    beast::error_code ignored;
    impl_->withStream([&](auto& s) {
      // Bounds the closing handshake if the peer does not answer. It is only started here; the
      // pending read records the outcome, which closed() then waits for.
      beast::get_lowest_layer(s).expires_after(std::chrono::seconds(2));
      s.async_close(websocket::close_code::normal, [](beast::error_code) {});
    });
  });
  closed(2s);
}

CreatedRoom createRoom(WsClient& client, const std::string& name, const std::string& clientId) {
  client.send({{"type", "create"}, {"protocol", 1}, {"name", name}, {"clientId", clientId.empty() ? name : clientId}});
  const auto joined = client.nextOf("joined");
  if (!joined) throw std::runtime_error("no joined after create");
  // Takes the presence that follows, so a later nextOf("presence") in a test does not pick up this
  // one.
  client.nextOf("presence");
  return {(*joined)["room"], (*joined)["you"]};
}

std::string joinRoom(WsClient& client, const std::string& code, const std::string& name, const std::string& clientId) {
  client.send({{"type", "join"},
               {"protocol", 1},
               {"room", code},
               {"name", name},
               {"clientId", clientId.empty() ? name : clientId}});
  const auto joined = client.nextOf("joined");
  // Also reached when the server refuses the join, since nextOf drops the other reply.
  if (!joined) throw std::runtime_error("no joined after join");
  client.nextOf("presence");
  return (*joined)["you"];
}

// Uses blocking calls on its own io_context, so no thread or run() is needed. Connection and read
// errors are thrown.
std::pair<int, std::string> httpGet(std::uint16_t port, const std::string& target, bool tls) {
  namespace http = beast::http;
  asio::io_context io;
  tcp::resolver resolver(io);
  const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1");
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (tls) {
    ssl::context context{ssl::context::tls_client};
    context.set_verify_mode(ssl::verify_none);
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    beast::get_lowest_layer(stream).connect(endpoints);
    stream.handshake(ssl::stream_base::client);
    http::write(stream, request);
    http::read(stream, buffer, response);
  } else {
    beast::tcp_stream stream(io);
    stream.connect(endpoints);
    http::write(stream, request);
    http::read(stream, buffer, response);
  }
  return {response.result_int(), response.body()};
}

} // namespace lisorel::relay::test
