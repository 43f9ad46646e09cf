/*
 * Answers health probes with a small hand-written HTTP/1.1 exchange on a loopback address. start()
 * opens the acceptor and launches accept(), which calls itself again until stop() closes the
 * acceptor. A connection that is kept becomes a Visit, which goes from begin() through read() and
 * respond() to end(): one request, one answer, then the close. The read and write handlers share
 * ownership of Impl and of their Visit, so a visit under way can still end once the StatusListener
 * is gone.
 */
#include "statuslistener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "server.h"

namespace lisorel::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kMostHeadBytes = 8 * 1024;
constexpr int kMostConnections = 8;
constexpr auto kRequestTime = std::chrono::seconds(5);

// `head` leaves out the body but not its Content-Length, so a HEAD answer has the same headers as
// the GET.
std::string answerText(int status, const std::string& reason, const std::string& type, const std::string& body,
                       bool head) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + (head ? std::string() : body);
}

} // namespace

struct StatusListener::Impl : std::enable_shared_from_this<StatusListener::Impl> {
  Impl(asio::io_context& io, std::function<StatusAnswer()> answer) : io(io), answer(std::move(answer)), acceptor(io) {}

  struct Visit {
    explicit Visit(asio::io_context& io, tcp::socket s) : socket(std::move(s)), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string in, out;
  };

  // Beyond kMostConnections the new socket is dropped unanswered, which closes it. Closing the
  // acceptor ends the pending accept with an error, and the is_open() test then stops the loop.
  void accept() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
      if (!self->acceptor.is_open()) return;
      if (!ec && self->open < kMostConnections) self->begin(std::make_shared<Visit>(self->io, std::move(socket)));
      self->accept();
    });
  }

  // The timer covers the whole visit, not each read. When it fires it only closes the socket: the
  // pending read or write then fails, and that handler calls end().
  void begin(const std::shared_ptr<Visit>& visit) {
    ++open;
    visit->timer.expires_after(kRequestTime);
    visit->timer.async_wait([visit](error_code ec) {
      if (ec) return;
      error_code ignored;
      visit->socket.close(ignored);
    });
    read(visit);
  }

  // Runs once per visit, since each read or write handler either starts the next operation or ends
  // the visit. A second call would count `open` down twice.
  void end(const std::shared_ptr<Visit>& visit) {
    error_code ignored;
    visit->timer.cancel();
    visit->socket.shutdown(tcp::socket::shutdown_both, ignored);
    visit->socket.close(ignored);
    --open;
  }

  void read(const std::shared_ptr<Visit>& visit) {
    auto buffer = std::make_shared<std::array<char, 1024>>();
    visit->socket.async_read_some(asio::buffer(*buffer),
                                  [self = shared_from_this(), visit, buffer](error_code ec, std::size_t n) {
                                    if (ec) return self->end(visit);
                                    visit->in.append(buffer->data(), n);
                                    // The whole text is searched, as the blank line may be split
                                    // between two reads. The limit is tested only while it is
                                    // missing, so at most 8192 + 1024 = 9216 bytes are held.
                                    if (visit->in.find("\r\n\r\n") == std::string::npos) {
                                      if (visit->in.size() > kMostHeadBytes) return self->end(visit);
                                      return self->read(visit);
                                    }
                                    self->respond(visit);
                                  });
  }

  void respond(const std::shared_ptr<Visit>& visit) {
    const std::string line = visit->in.substr(0, visit->in.find("\r\n"));
    const auto space = line.find(' ');
    const std::string method = line.substr(0, space);
    // In "GET /sante HTTP/1.1" the spaces are at 3 and 10, which leaves the 6 characters "/sante".
    const std::string target =
        space == std::string::npos ? "" : line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
      visit->out = answerText(405, "Method Not Allowed", "text/plain; charset=utf-8", "GET ou HEAD seulement\n", false);
    } else if (target != "/sante") {
      visit->out = answerText(404, "Not Found", "text/plain; charset=utf-8", "Rien ici : /sante\n", head);
    } else {
      const StatusAnswer state = answer();
      visit->out = answerText(state.healthy ? 200 : 503, state.healthy ? "OK" : "Service Unavailable",
                              "application/json", state.json + "\n", head);
    }
    // The buffer only points into visit->out; the handler holds the visit so that it lasts until
    // the write is over.
    asio::async_write(visit->socket, asio::buffer(visit->out),
                      [self = shared_from_this(), visit](error_code, std::size_t) { self->end(visit); });
  }

  asio::io_context& io;
  std::function<StatusAnswer()> answer;
  tcp::acceptor acceptor;
  int open = 0;
};

StatusListener::StatusListener(asio::io_context& io, std::function<StatusAnswer()> answer)
    : impl_(std::make_shared<Impl>(io, std::move(answer))) {}

StatusListener::~StatusListener() { stop(); }

void StatusListener::start(const Endpoint& at) {
  error_code ec;
  const auto address = asio::ip::make_address(at.host, ec);
  if (ec || !address.is_loopback())
    throw SettingError("--status-listen n'écoute que sur une adresse locale (127.0.0.1 ou ::1), pas « " + at.host +
                       " »");
  const tcp::endpoint endpoint(address, at.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(16, ec);
  if (ec)
    throw std::runtime_error("impossible d'écouter sur " + at.host + ":" + std::to_string(at.port) + " : " +
                             ec.message());
  impl_->accept();
}

std::uint16_t StatusListener::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

// Visits under way are not cut: they go on to their answer or time limit, and may still call
// `answer`.
void StatusListener::stop() {
  error_code ignored;
  impl_->acceptor.close(ignored);
}

} // namespace lisorel::relay
