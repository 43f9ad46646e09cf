#include "server.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "peerwatch.h"
#include "wsframe.h"

namespace lisorel::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kReadChunk = 8 * 1024;
// A peer that lets this much pile up unread is dropped.
constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;
// Reads of one plain socket in a row while each fills all the room it had.
constexpr int kReadsInARow = 8;
constexpr auto kRequestTime = std::chrono::seconds(10);
// After its first ten seconds, a request body must have come at least this
// fast on average: a trickle never holds a connection open.
constexpr std::uint64_t kLeastBodyBytesPerSecond = 16 * 1024;
constexpr auto kClosingTime = std::chrono::seconds(3);
// A WebSocket that is in no room for this long is closed.
constexpr auto kJoinTime = std::chrono::seconds(5);
// Streamed request bodies and files go through memory a chunk at a time.
constexpr std::size_t kBodyChunk = 64 * 1024;
constexpr std::size_t kFileChunk = 256 * 1024;
// Bodies read whole are in memory until answered: all of them together stay within this.
constexpr std::uint64_t kHeldBodiesLimit = 64 * 1024 * 1024;
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

bool hasToken(const std::string& header, const std::string& token) {
  std::size_t start = 0;
  const std::string text = asciiLower(header);
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    std::string part = text.substr(start, comma - start);
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    if (first != std::string::npos && part.substr(first, last - first + 1) == token) return true;
    start = comma + 1;
  }
  return false;
}

std::string acceptKey(const std::string& key) {
  const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr);
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
}

bool isBase64Nonce(const std::string& key) {
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i) {
    const char c = key[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

// Which share of its address a connection takes: each is in one at a time.
enum class Pool { requests, bodies, closing, webSockets };
constexpr std::size_t kPools = 4;

// What one address holds of the relay now.
struct AddressUse {
  std::array<int, kPools> pools{};
  std::vector<ConnectionId> unjoined; // its WebSockets in no room
  std::uint64_t heldBytes = 0; // of the bodies read whole
  int& operator[](Pool pool) { return pools[static_cast<std::size_t>(pool)]; }
  bool empty() const {
    return unjoined.empty() && heldBytes == 0 && std::all_of(pools.begin(), pools.end(), [](int n) { return n == 0; });
  }
};

// The address as URLs write it: an IPv6 one in brackets, an IPv4 one mapped
// into IPv6 as IPv4.
std::string urlHost(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

// The names a certificate is for: its DNS and IP names, or its common name
// when it has none.
std::vector<std::string> certificateNames(SSL_CTX* context) {
  std::vector<std::string> names;
  X509* certificate = SSL_CTX_get0_certificate(context);
  if (!certificate) return names;
  auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    if (name->type == GEN_DNS) {
      const auto* text = name->d.dNSName;
      names.push_back(asciiLower(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                             static_cast<std::size_t>(ASN1_STRING_length(text)))));
    } else if (name->type == GEN_IPADD) {
      const auto* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
      const int length = ASN1_STRING_length(name->d.iPAddress);
      if (length == 4) {
        asio::ip::address_v4::bytes_type b;
        std::copy(bytes, bytes + 4, b.begin());
        names.push_back(urlHost(asio::ip::address_v4(b)));
      } else if (length == 16) {
        asio::ip::address_v6::bytes_type b;
        std::copy(bytes, bytes + 16, b.begin());
        names.push_back(urlHost(asio::ip::address_v6(b)));
      }
    }
  }
  if (general) GENERAL_NAMES_free(general);
  if (names.empty()) {
    char common[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common) > 0)
      names.push_back(asciiLower(common));
  }
  return names;
}

// What every session needs of the server, whatever its stream.
class Connection {
 public:
  virtual ~Connection() = default;
  // A WebSocket in no room for too long is closed.
  virtual void checkRoom(std::chrono::steady_clock::time_point now) = 0;
  virtual void sendText(std::string_view text) = 0;
  virtual void closeWith(CloseCode code, std::string_view reason) = 0;
  virtual void ping() = 0;
  virtual void abort() = 0;
  virtual bool isWebSocket() const = 0;
  virtual void flush() = 0;
};

} // namespace

struct Server::Impl {
  Impl(asio::io_context& io, ServerSettings settings, HttpRouter router, const Clock& clock)
      : io(io),
        settings(std::move(settings)),
        router(std::move(router)),
        clock(clock),
        acceptor(io),
        pingTimer(io),
        acceptTimer(io),
        stopTimer(io),
        roomTimer(io),
        peers(this->settings.pingTimeoutMs) {}

  void accept();
  // The origins whose pages may use the relay, from the options and the certificate.
  void takeOrigins();
  // A descriptor is free for the next connection, when the relay has none left.
  void refuseOneWaiting();
  void watchPeers();
  void watchRooms();
  // Posted behind the handlers of what the event loop found ready, the flush runs
  // once they are done, before those of what it finds next: one write per marked
  // connection. Writing can drop a connection, which tells the others: what that
  // queues leaves too.
  void markForFlush(std::shared_ptr<Connection> connection) {
    marked.push_back(std::move(connection));
    if (flushPosted) return;
    flushPosted = true;
    asio::post(io, [this] {
      while (!marked.empty()) {
        flushing.swap(marked);
        for (const auto& c : flushing) c->flush();
        flushing.clear();
      }
      flushPosted = false;
    });
  }
  std::shared_ptr<Connection> find(ConnectionId id) const {
    const auto found = connections.find(id);
    return found == connections.end() ? nullptr : found->second;
  }
  void gone(ConnectionId id, bool wasWebSocket);

  // The shares of one address.
  int share(Pool pool) const {
    switch (pool) {
      case Pool::requests: return settings.httpPerAddress;
      case Pool::bodies: return settings.uploadsPerAddress;
      // Waiting for the peer to hang up is a courtesy: beyond this, the
      // connection ends at once.
      case Pool::closing: return settings.httpPerAddress;
      case Pool::webSockets: return settings.webSocketsPerAddress;
    }
    return 0;
  }
  // WebSockets in no room yet, or any more: a small part of the address's share.
  std::size_t unjoinedShare() const { return static_cast<std::size_t>(std::max(4, settings.webSocketsPerAddress / 4)); }
  // Whether the address's WebSockets in no room fill their share, those that
  // joined one since they were last looked at left out.
  bool unjoinedFull(const std::string& address) {
    const auto found = uses.find(address);
    if (found == uses.end() || found->second.unjoined.size() < unjoinedShare()) return false;
    const auto now = std::chrono::steady_clock::now();
    for (const auto id : std::vector<ConnectionId>(found->second.unjoined))
      if (const auto connection = find(id)) connection->checkRoom(now);
    return uses[address].unjoined.size() >= unjoinedShare();
  }
  bool full(const std::string& address, Pool pool) const {
    const auto found = uses.find(address);
    return found != uses.end() && found->second.pools[static_cast<std::size_t>(pool)] >= share(pool);
  }
  AddressUse& use(const std::string& address) { return uses[address]; }
  void forgetIfUnused(const std::string& address) {
    const auto found = uses.find(address);
    if (found != uses.end() && found->second.empty()) uses.erase(found);
  }
  // The last descriptors go to addresses that hold nothing yet: one address, or
  // a few, cannot take them all.
  bool inReserve(int descriptor) const {
    const std::size_t open =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(descriptor, 0)), connections.size());
    return open + descriptorReserve() >= descriptorLimit;
  }
  std::size_t descriptorReserve() const { return std::max<std::size_t>(16, descriptorLimit / 8); }

  asio::io_context& io;
  ServerSettings settings;
  HttpRouter router;
  const Clock& clock;
  Hub* hub = nullptr;
  tcp::acceptor acceptor;
  std::shared_ptr<ssl::context> tls; // for new connections
  asio::steady_timer pingTimer;
  asio::steady_timer acceptTimer;
  asio::steady_timer stopTimer;
  asio::steady_timer roomTimer;
  PeerWatch peers;
  PublicOrigins origins;
  std::size_t descriptorLimit = 1024;
  int spareDescriptor = -1; // closed to refuse a connection when none is left
  std::int64_t lastAcceptError = -1'000'000;
  ConnectionId lastId = 0;
  std::unordered_map<ConnectionId, std::shared_ptr<Connection>> connections;
  std::unordered_map<std::string, AddressUse> uses;
  std::uint64_t heldBodies = 0;
  std::function<void()> stopped;
  bool stopping = false;
  std::vector<std::shared_ptr<Connection>> marked, flushing;
  bool flushPosted = false;
  // Where bodies read whole are made sense of, off the rooms' thread. Last, so
  // that it is joined before anything it may reach goes.
  asio::thread_pool readers{1};
};

namespace {

template <class Stream>
class Session final : public Connection, public FrameSink, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // Counted among its address's requests already.
  Session(Server::Impl& server, Stream stream, ConnectionId id, std::string address, std::string local)
      : server_(server),
        stream_(std::move(stream)),
        timer_(server.io),
        id_(id),
        address_(std::move(address)),
        local_(std::move(local)),
        reader_(FrameReader::Role::server) {}

  void start() {
    armTimer(kRequestTime);
    if constexpr (std::is_same_v<Stream, ssl::stream<tcp::socket>>) {
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
        if (ec) return self->abort();
        self->readRequest();
      });
    } else {
      readRequest();
    }
  }

  bool isWebSocket() const override { return webSocket_; }

  void checkRoom(std::chrono::steady_clock::time_point now) override {
    if (!webSocket_ || closing_ || aborted_) return;
    const bool inRoom = server_.hub && server_.hub->inRoom(id_);
    if (inRoom) {
      setUnjoined(false);
    } else if (!unjoined_) {
      setUnjoined(true);
      unjoinedSince_ = now;
    } else if (now - unjoinedSince_ >= kJoinTime) {
      closeWith(CloseCode::policy, "Aucune séance rejointe");
    }
  }

  void sendText(std::string_view text) override {
    if (closing_ || !webSocket_) return;
    queue(Opcode::text, text);
  }

  void ping() override {
    if (!closing_ && webSocket_) queue(Opcode::ping, {});
  }

  void closeWith(CloseCode code, std::string_view reason) override {
    if (!webSocket_) return abort();
    if (closing_) return;
    closing_ = true;
    reader_.stop();
    out_.add(Opcode::close, closePayload(static_cast<std::uint16_t>(code), reason));
    finishAfterWrite_ = true;
    armTimer(kClosingTime);
    scheduleFlush();
  }

  void abort() override {
    if (aborted_) return;
    aborted_ = true;
    releaseBody();
    setUnjoined(false);
    server_.use(address_)[pool_]--;
    server_.forgetIfUnused(address_);
    timer_.cancel();
    error_code ignored;
    stream_.lowest_layer().close(ignored);
    server_.gone(id_, webSocket_);
  }

  // FrameSink
  void onText(std::string&& text) override {
    if (!closing_ && server_.hub) server_.hub->received(id_, text);
  }
  void onPing(std::string_view payload) override {
    if (!closing_) queue(Opcode::pong, payload);
  }
  void onClose(std::uint16_t code, std::string_view) override {
    closing_ = true;
    // The peer's close is answered with its own code, as the protocol asks.
    out_.add(Opcode::close, code == 1005 ? std::string() : closePayload(code, ""));
    finishAfterWrite_ = true;
    armTimer(kClosingTime);
    scheduleFlush();
  }
  void onFail(CloseCode code) override {
    closeWith(code, code == CloseCode::tooBig ? "Message trop grand" : "Trame invalide");
  }

 private:
  void moveTo(Pool pool) {
    auto& use = server_.use(address_);
    --use[pool_];
    ++use[pool];
    pool_ = pool;
  }
  void setUnjoined(bool unjoined) {
    if (unjoined == unjoined_) return;
    unjoined_ = unjoined;
    auto& ids = server_.use(address_).unjoined;
    if (unjoined) ids.push_back(id_);
    else std::erase(ids, id_);
  }

  void armTimer(std::chrono::steady_clock::duration after) { armTimerAt(std::chrono::steady_clock::now() + after); }
  void armTimerAt(std::chrono::steady_clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([weak = this->weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->abort();
    });
  }

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    // The parser holds a body's announced length to its limit as soon as the
    // head is in, before we know the route: the route's limit is applied then.
    parser_->body_limit(boost::none);
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->abort();
      self->onHeader();
    });
  }

  // The head is in: a WebSocket, a streamed body, or a body read whole up to
  // its route's limit.
  void onHeader() {
    const auto& head = parser_->get();
    const std::string target(head.target());
    const auto question = target.find('?');
    HttpRequest plain;
    // HEAD is answered as GET is, without the body.
    headOnly_ = head.method() == http::verb::head;
    plain.method = headOnly_ ? std::string("GET") : std::string(head.method_string());
    plain.path = target.substr(0, question);
    if (question != std::string::npos) plain.query = target.substr(question + 1);
    for (const auto& field : head) plain.headers[asciiLower(std::string(field.name_string()))] = std::string(field.value());
    plain.address = address_;
    const unsigned version = head.version();
    const bool keepAlive = head.keep_alive();
    // The relay answers only to its own names, and another site's page may
    // neither join rooms nor change témoins through its visitors' browsers; the
    // application's own client sends no Origin.
    if (head.count(http::field::host) > 1 || !server_.origins.knowsHost(plain.headers["host"], local_))
      return respond({421, "text/plain; charset=utf-8", "Ce relais ne répond pas à ce nom\n"}, version, false);
    const auto origin = plain.headers.find("origin");
    const bool changes = plain.method != "GET" || plain.path == "/relais";
    if (head.count(http::field::origin) > 1 ||
        (changes && origin != plain.headers.end() && !server_.origins.knowsOrigin(origin->second, local_)))
      return respond({403, "text/plain; charset=utf-8", "Requête d'un autre site refusée\n"}, version, false);

    if (plain.path != "/relais") {
      // A body under way counts apart from the address's other requests, so
      // that uploads never keep its pages from it.
      if (!parser_->is_done()) {
        if (server_.full(address_, Pool::bodies))
          return respond({429, "text/plain; charset=utf-8", "Trop d'envois en cours depuis cette adresse\n"}, version,
                         false);
        moveTo(Pool::bodies);
      }
      if (const auto* stream = server_.router.stream(plain)) return streamBody((*stream)(plain), version, keepAlive);
      if (auto refusal = server_.router.admit(plain)) return respond(*refusal, version, false);
      const std::uint64_t limit = server_.router.bodyLimit(plain);
      if (announcedOver(*parser_, limit)) return respond(tooLarge(), version, false);
      parser_->body_limit(limit);
    } else {
      parser_->body_limit(HttpRouter::kDefaultBodyLimit);
    }
    request_ = std::move(plain);
    startBody();
    readWhole(version, keepAlive);
  }

  // The rest of a body read whole, a read at a time so that its pace is kept.
  void readWhole(unsigned version, bool keepAlive) {
    if (parser_->is_done()) {
      if (request_.path == "/relais") return upgrade(parser_->release());
      request_.body = std::move(parser_->get().body());
      if (const auto* read = server_.router.reader(request_)) return readOffThread(*read, version, keepAlive);
      return respond(server_.router.answer(request_), version, keepAlive);
    }
    http::async_read_some(
        stream_, buffer_, *parser_, [self = this->shared_from_this(), version, keepAlive](error_code ec, std::size_t) {
          if (ec == http::error::body_limit) return self->respond(tooLarge(), version, false);
          if (ec) return self->abort();
          const std::size_t received = self->parser_->get().body().size();
          if (!self->holdBody(received))
            return self->respond({503, "text/plain; charset=utf-8", "Relais trop occupé : réessaie dans un instant.\n"},
                                 version, false);
          self->keepPace(received);
          self->readWhole(version, keepAlive);
        });
  }

  // What the body says is made out on the readers' thread, the answer back on this one.
  void readOffThread(const HttpRouter::Reader& read, unsigned version, bool keepAlive) {
    armTimer(kRequestTime);
    auto request = std::make_shared<HttpRequest>(std::move(request_));
    asio::post(server_.readers, [self = this->shared_from_this(), &read, request, version, keepAlive]() mutable {
      HttpRouter::Handler then = read(*request);
      auto& io = self->server_.io;
      asio::post(io, [self = std::move(self), then = std::move(then), request = std::move(request), version,
                      keepAlive] {
        if (!self->aborted_) self->respond(then(*request), version, keepAlive);
      });
    });
  }

  // Bodies read whole are booked as their bytes come, within the relay's
  // budget and the address's share of it.
  bool holdBody(std::uint64_t bytes) {
    if (bytes <= held_) return true;
    const std::uint64_t more = bytes - held_;
    auto& use = server_.use(address_);
    if (server_.heldBodies + more > kHeldBodiesLimit || use.heldBytes + more > server_.settings.bodyMemoryPerAddress)
      return false;
    server_.heldBodies += more;
    use.heldBytes += more;
    held_ = bytes;
    return true;
  }
  void releaseBody() {
    if (held_ == 0) return;
    server_.heldBodies -= held_;
    server_.use(address_).heldBytes -= held_;
    held_ = 0;
  }

  // A body must keep coming: silent for ten seconds, or slower on average than
  // the least rate once its first ten seconds are over, and it is cut.
  void startBody() {
    bodySince_ = std::chrono::steady_clock::now();
    armTimerAt(bodySince_ + kRequestTime);
  }
  void keepPace(std::uint64_t received) {
    const auto due = bodySince_ + kRequestTime + std::chrono::seconds(received / kLeastBodyBytesPerSecond);
    armTimerAt(std::min(std::chrono::steady_clock::now() + kRequestTime, due));
  }

  template <class Parser>
  static bool announcedOver(const Parser& parser, std::uint64_t limit) {
    const auto length = parser.content_length();
    return length && *length > limit;
  }

  static HttpResponse tooLarge() { return {413, "text/plain; charset=utf-8", "Requête trop grande\n"}; }

  // The body goes to the route's sink as it arrives, never whole in memory. A
  // refused request is answered at once, without its body, and the connection
  // ends.
  void streamBody(StreamStart start, unsigned version, bool keepAlive) {
    if (!start.sink) return respond(start.refusal, version, false);
    sink_ = std::move(start.sink);
    upload_.emplace(std::move(*parser_));
    if (announcedOver(*upload_, start.maxBytes)) return endStream(tooLarge(), version, false);
    upload_->body_limit(start.maxBytes);
    bodyBytes_ = 0;
    startBody();
    readPiece(version, keepAlive);
  }

  void readPiece(unsigned version, bool keepAlive) {
    if (upload_->is_done()) return endStream(sink_->finish(), version, keepAlive);
    chunk_.resize(kBodyChunk);
    upload_->get().body().data = chunk_.data();
    upload_->get().body().size = chunk_.size();
    http::async_read_some(stream_, buffer_, *upload_,
                          [self = this->shared_from_this(), version, keepAlive](error_code ec, std::size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            if (ec == http::error::body_limit) return self->endStream(tooLarge(), version, false);
                            if (ec) {
                              self->sink_.reset();
                              return self->abort();
                            }
                            const std::size_t got = self->chunk_.size() - self->upload_->get().body().size;
                            self->bodyBytes_ += got;
                            self->keepPace(self->bodyBytes_);
                            if (got > 0) {
                              if (auto answer = self->sink_->write(std::string_view(self->chunk_.data(), got)))
                                return self->endStream(std::move(*answer), version, false);
                            }
                            self->readPiece(version, keepAlive);
                          });
  }

  void endStream(HttpResponse answer, unsigned version, bool keepAlive) {
    sink_.reset();
    upload_.reset();
    if (chunk_.capacity() > kBodyChunk) std::string().swap(chunk_);
    respond(answer, version, keepAlive);
  }

  void respond(const HttpResponse& answer, unsigned version, bool keepAlive) {
    releaseBody();
    // Back among the address's requests, if its share has room.
    if (pool_ == Pool::bodies) {
      if (server_.full(address_, Pool::requests)) keepAlive = false;
      else if (keepAlive) moveTo(Pool::requests);
    }
    if (answer.file) return respondWithFile(answer, version, keepAlive);
    response_.emplace(static_cast<http::status>(answer.status), version);
    response_->set(http::field::server, "lisorel-relay");
    response_->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) response_->set(name, value);
    response_->body() = answer.body;
    response_->keep_alive(keepAlive && !server_.stopping);
    response_->prepare_payload();
    if (headOnly_) response_->body().clear(); // its length stays told
    http::async_write(stream_, *response_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec || !self->response_->keep_alive()) return self->finish();
      self->armTimer(kRequestTime);
      self->readRequest();
    });
  }

  // A file's bytes follow the head as they are read, a chunk at a time.
  void respondWithFile(const HttpResponse& answer, unsigned version, bool keepAlive) {
    fileHead_.emplace(static_cast<http::status>(answer.status), version);
    fileHead_->set(http::field::server, "lisorel-relay");
    fileHead_->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) fileHead_->set(name, value);
    fileHead_->keep_alive(keepAlive && !server_.stopping);
    fileHead_->content_length(answer.file->length);
    file_ = *answer.file;
    if (headOnly_) file_.length = 0;
    fileSerializer_.emplace(*fileHead_);
    armTimer(kRequestTime);
    http::async_write_header(stream_, *fileSerializer_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->abort();
      self->sendFilePart();
    });
  }

  void sendFilePart() {
    if (file_.length == 0) {
      const bool keepAlive = fileHead_->keep_alive();
      fileSerializer_.reset();
      fileHead_.reset();
      file_ = FilePart();
      if (chunk_.capacity() > kBodyChunk) std::string().swap(chunk_);
      if (!keepAlive) return finish();
      armTimer(kRequestTime);
      return readRequest();
    }
    chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file_.length)));
    const ssize_t n = ::pread(file_.file->fd(), chunk_.data(), chunk_.size(), static_cast<off_t>(file_.offset));
    if (n <= 0) return abort(); // the file shrank under us: the length sent cannot be kept
    asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                      [self = this->shared_from_this()](error_code ec, std::size_t written) {
                        if (ec) return self->abort();
                        self->armTimer(kRequestTime);
                        self->file_.offset += written;
                        self->file_.length -= written;
                        self->sendFilePart();
                      });
  }

  void upgrade(const http::request<http::string_body>& request) {
    const std::string key(request[http::field::sec_websocket_key]);
    const bool asksUpgrade = request.method() == http::verb::get &&
                             hasToken(std::string(request[http::field::upgrade]), "websocket") &&
                             hasToken(std::string(request[http::field::connection]), "upgrade");
    if (!asksUpgrade) {
      HttpResponse answer{426, "text/plain; charset=utf-8", "Ici on ne parle que WebSocket\n",
                          {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}};
      return respond(answer, request.version(), false);
    }
    if (request[http::field::sec_websocket_version] != "13" || !isBase64Nonce(key)) {
      HttpResponse answer{400, "text/plain; charset=utf-8", "Poignée de main WebSocket invalide\n",
                          {{"Sec-WebSocket-Version", "13"}}};
      return respond(answer, request.version(), false);
    }
    if (server_.stopping) return abort();
    // One address holds its share of WebSockets, few of them in no room.
    if (server_.full(address_, Pool::webSockets) || server_.unjoinedFull(address_)) {
      HttpResponse answer{429, "text/plain; charset=utf-8", "Trop de connexions depuis cette adresse\n"};
      return respond(answer, request.version(), false);
    }

    timer_.cancel();
    webSocket_ = true;
    moveTo(Pool::webSockets);
    setUnjoined(true);
    unjoinedSince_ = std::chrono::steady_clock::now();
    out_.addBytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  acceptKey(key) + "\r\n\r\n");
    // Frames the client sent right behind its request are already in the buffer.
    const auto waiting = buffer_.data();
    in_.resize(std::max(kReadChunk, waiting.size() + kReadChunk));
    asio::buffer_copy(asio::buffer(in_), waiting);
    end_ = waiting.size();
    buffer_ = beast::flat_buffer();
    server_.peers.heard(id_, server_.clock.steadyMs());
    if (server_.hub) server_.hub->opened(id_, address_);
    scheduleFlush();
    consume();
    readFrames();
  }

  // Room for the next read: what is left of a frame moves to the front, and the
  // buffer grows when that frame fills most of it.
  std::size_t makeRoom() {
    if (in_.size() - end_ < kReadChunk / 2) {
      if (start_ > 0) {
        std::memmove(in_.data(), in_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (in_.size() - end_ < kReadChunk / 2) in_.resize(in_.size() * 2);
    }
    return in_.size() - end_;
  }

  void readFrames() {
    if (aborted_) return;
    const std::size_t room = makeRoom();
    stream_.async_read_some(asio::buffer(in_.data() + end_, room),
                            [self = this->shared_from_this(), room](error_code ec, std::size_t n) {
                              if (ec) return self->abort();
                              self->received(n, room);
                            });
  }

  // A read is in: its frames go to the hub, and what the socket holds beyond the
  // room the read had is taken now, before the next read waits.
  void received(std::size_t n, std::size_t room) {
    server_.peers.heard(id_, server_.clock.steadyMs());
    end_ += n;
    consume();
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      for (int reads = 1; n == room && reads < kReadsInARow && !aborted_; ++reads) {
        room = makeRoom();
        error_code ec;
        n = stream_.read_some(asio::buffer(in_.data() + end_, room), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) return abort();
        end_ += n;
        consume();
      }
    }
    readFrames();
  }

  void consume() {
    if (reader_.done()) {
      start_ = end_ = 0;
      return;
    }
    start_ += reader_.read(in_.data() + start_, end_ - start_, *this);
    if (start_ == end_) {
      start_ = end_ = 0;
      // A large message is over: give its memory back.
      if (in_.size() > 8 * kReadChunk) {
        in_.resize(kReadChunk);
        in_.shrink_to_fit();
      }
    }
  }

  void queue(Opcode opcode, std::string_view payload) {
    if (!out_.add(opcode, payload)) {
      std::cerr << "lisorel-relay : connexion " << id_ << " trop lente, coupée\n";
      return abort();
    }
    scheduleFlush();
  }

  // Frames queued while the server handles what is ready now leave together: the
  // server flushes every connection it marked at the end of the turn.
  void scheduleFlush() {
    if (out_.writing() || marked_ || aborted_) return;
    marked_ = true;
    server_.markForFlush(this->shared_from_this());
  }

  void flush() override {
    marked_ = false;
    if (out_.writing() || aborted_) return;
    const std::string_view queued = out_.queued();
    if (queued.empty()) {
      if (finishAfterWrite_) finish();
      return;
    }
    std::size_t taken = 0;
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      // Most writes fit in the socket at once: no need to wait for the reactor.
      error_code ec;
      taken = stream_.write_some(asio::buffer(queued), ec);
      if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return abort();
      if (ec) taken = 0;
      if (taken == queued.size()) {
        out_.sent();
        if (finishAfterWrite_) finish();
        return;
      }
    }
    // What the socket did not take leaves in one write when it takes more.
    asio::async_write(stream_, asio::buffer(out_.startWrite(taken)),
                      [self = this->shared_from_this()](error_code ec, std::size_t) {
                        self->out_.endWrite();
                        if (ec) return self->abort();
                        self->flush();
                      });
  }

  // Ends the connection once everything is written, then waits for the peer to hang
  // up. A WebSocket's own read goes on to the end; after a plain HTTP answer, TLS
  // says goodbye and plain TCP reads what is left.
  void finish() {
    if (aborted_ || finishing_) return;
    finishing_ = true;
    error_code ignored;
    if (!webSocket_) {
      // A connection that is closing no longer counts among its address's
      // requests, and only so many of them wait for their peer.
      if (server_.full(address_, Pool::closing)) return closeAtOnce();
      moveTo(Pool::closing);
    }
    armTimer(kClosingTime);
    if (webSocket_) {
      stream_.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
    } else if constexpr (std::is_same_v<Stream, ssl::stream<tcp::socket>>) {
      stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->abort(); });
    } else {
      stream_.shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  // What the peer sent already is read and dropped, so that the answer it was
  // written goes out ahead of the end, whatever it sends later.
  void closeAtOnce() {
    error_code ignored;
    auto& socket = stream_.lowest_layer();
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    char sink[16 * 1024];
    for (int reads = 0; reads < 16; ++reads)
      if (::recv(socket.native_handle(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    abort();
  }

  void drain() {
    in_.resize(kReadChunk);
    stream_.async_read_some(asio::buffer(in_), [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->abort();
      self->drain();
    });
  }

  Server::Impl& server_;
  Stream stream_;
  asio::steady_timer timer_;
  const ConnectionId id_;
  const std::string address_;
  const std::string local_; // the address it came in on, as URLs write it
  Pool pool_ = Pool::requests;
  bool unjoined_ = false; // a WebSocket in no room, since
  std::chrono::steady_clock::time_point unjoinedSince_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::request_parser<http::buffer_body>> upload_;
  std::unique_ptr<BodySink> sink_;
  HttpRequest request_; // the one whose body is read whole
  std::uint64_t held_ = 0; // of the bodies held in memory
  std::chrono::steady_clock::time_point bodySince_;
  std::uint64_t bodyBytes_ = 0;
  std::optional<http::response<http::empty_body>> fileHead_;
  std::optional<http::response_serializer<http::empty_body>> fileSerializer_;
  FilePart file_;
  std::string chunk_;
  FrameReader reader_;
  std::string in_;
  std::size_t start_ = 0, end_ = 0;
  OutgoingFrames out_{kMaxPendingBytes};
  bool headOnly_ = false;
  bool webSocket_ = false, marked_ = false;
  bool closing_ = false, finishAfterWrite_ = false, finishing_ = false, aborted_ = false;
};

} // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      const std::int64_t now = clock.steadyMs();
      if (now - lastAcceptError >= 1000) {
        std::cerr << "lisorel-relay : accept : " << ec.message() << "\n";
        lastAcceptError = now;
      }
      // Out of descriptors: the one kept spare lets the waiting connection be
      // refused rather than left in the queue.
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && spareDescriptor >= 0) {
        refuseOneWaiting();
        return accept();
      }
      // Breathe, then go on.
      acceptTimer.expires_after(std::chrono::milliseconds(100));
      acceptTimer.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);
    const auto endpoint = socket.remote_endpoint(ignored);
    std::string address = ignored ? std::string("?") : endpoint.address().to_string();
    const auto localEndpoint = socket.local_endpoint(ignored);
    std::string local = ignored ? std::string() : urlHost(localEndpoint.address());
    // One address may not hold every descriptor: beyond its share it is hung
    // up on at once, and so is an address that holds some when few are left.
    if (full(address, Pool::requests) || (inReserve(socket.native_handle()) && uses.count(address))) {
      socket.close(ignored);
      return accept();
    }
    ++use(address)[Pool::requests];
    const ConnectionId id = ++lastId;
    auto begin = [&](auto session) {
      connections.emplace(id, session);
      session->start();
    };
    if (tls) {
      begin(std::make_shared<Session<ssl::stream<tcp::socket>>>(
          *this, ssl::stream<tcp::socket>(std::move(socket), *tls), id, std::move(address), std::move(local)));
    } else {
      begin(std::make_shared<Session<tcp::socket>>(*this, std::move(socket), id, std::move(address), std::move(local)));
    }
    accept();
  });
}

void Server::Impl::refuseOneWaiting() {
  ::close(spareDescriptor);
  const int refused = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (refused >= 0) ::close(refused);
  spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void Server::Impl::watchRooms() {
  roomTimer.expires_after(std::chrono::seconds(1));
  roomTimer.async_wait([this](error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    // Closing one tells the others nothing at once: the list holds.
    for (const auto& [id, connection] : connections) connection->checkRoom(now);
    watchRooms();
  });
}

void Server::Impl::watchPeers() {
  pingTimer.expires_after(std::chrono::milliseconds(peers.periodMs()));
  pingTimer.async_wait([this](error_code ec) {
    if (ec) return;
    const auto due = peers.check(clock.steadyMs());
    for (const auto id : due.ping)
      if (const auto connection = find(id)) connection->ping();
    for (const auto id : due.drop)
      if (const auto connection = find(id)) connection->abort();
    watchPeers();
  });
}

void Server::Impl::gone(ConnectionId id, bool wasWebSocket) {
  if (connections.erase(id) == 0) return;
  peers.forget(id);
  if (wasWebSocket && hub) hub->closed(id);
  if (stopping && connections.empty() && stopped) {
    stopTimer.cancel();
    asio::post(io, std::exchange(stopped, nullptr));
  }
}

Server::Server(asio::io_context& io, ServerSettings settings, HttpRouter router, const Clock& clock)
    : impl_(std::make_unique<Impl>(io, std::move(settings), std::move(router), clock)) {}

Server::~Server() {
  if (impl_->spareDescriptor >= 0) ::close(impl_->spareDescriptor);
}

void Server::setHub(Hub* hub) { impl_->hub = hub; }

namespace {

// A TLS context with this certificate and key; throws SettingError when they
// cannot be used together.
std::shared_ptr<ssl::context> tlsContext(const std::string& cert, const std::string& key) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  // TLS 1.2 only with forward secrecy and authenticated encryption, chosen in
  // our order rather than the client's (TLS 1.3 has nothing else).
  SSL_CTX_set_options(tls->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_cipher_list(tls->native_handle(), kTls12Ciphers) != 1)
    throw std::runtime_error("suites TLS 1.2 refusées par OpenSSL");
  error_code ec;
  tls->use_certificate_chain_file(cert, ec);
  if (ec) throw SettingError("certificat illisible « " + cert + " » : " + ec.message());
  tls->use_private_key_file(key, ssl::context::pem, ec);
  if (ec) throw SettingError("clé illisible « " + key + " » : " + ec.message());
  if (SSL_CTX_check_private_key(tls->native_handle()) != 1)
    throw SettingError("la clé « " + key + " » ne va pas avec le certificat « " + cert + " »");
  return tls;
}

} // namespace

void Server::Impl::takeOrigins() {
  origins.origins = settings.publicOrigins;
  origins.localAddress = settings.publicOrigins.empty();
  origins.scheme = tls ? "https" : "http";
  error_code ec;
  origins.port = acceptor.local_endpoint(ec).port();
  if (origins.localAddress && tls) {
    for (const auto& name : certificateNames(tls->native_handle()))
      origins.origins.push_back({"https", name, origins.port});
  }
}

void Server::start() {
  Impl& s = *impl_;
  if (!s.settings.tlsCert.empty()) s.tls = tlsContext(s.settings.tlsCert, s.settings.tlsKey);
  error_code ec;
  const auto address = asio::ip::make_address(s.settings.listen.host, ec);
  if (ec) throw SettingError("adresse d'écoute invalide « " + s.settings.listen.host + " »");
  const tcp::endpoint endpoint(address, s.settings.listen.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("impossible d'écouter sur " + s.settings.listen.host + ":" +
                             std::to_string(s.settings.listen.port) + " : " + ec.message());
  s.acceptor.non_blocking(true, ec);

  s.takeOrigins();
  rlimit descriptors{};
  const bool limited = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY;
  s.descriptorLimit = limited ? static_cast<std::size_t>(descriptors.rlim_cur) : std::size_t(1) << 20;
  s.spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  s.accept();
  s.watchPeers();
  s.watchRooms();
}

std::uint16_t Server::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

bool Server::secure() const { return impl_->tls != nullptr; }

std::size_t Server::connectionCount() const { return impl_->connections.size(); }

std::string Server::reloadCertificate() {
  Impl& s = *impl_;
  if (!s.tls) return "rien à relire, le relais parle ws:// et http://";
  try {
    // Connections under way keep the context they began with: OpenSSL counts its users.
    s.tls = tlsContext(s.settings.tlsCert, s.settings.tlsKey);
  } catch (const std::exception& e) {
    return e.what();
  }
  s.takeOrigins();
  return {};
}

void Server::stop(std::function<void()> done) {
  Impl& s = *impl_;
  s.stopping = true;
  error_code ignored;
  s.acceptor.close(ignored);
  s.pingTimer.cancel();
  s.roomTimer.cancel();
  s.stopped = std::move(done);
  const auto all = s.connections;
  for (const auto& [id, connection] : all) {
    if (connection->isWebSocket()) connection->closeWith(CloseCode::goingAway, "Le relais s'arrête");
    else connection->abort();
  }
  if (s.connections.empty()) {
    asio::post(s.io, std::exchange(s.stopped, nullptr));
    return;
  }
  s.stopTimer.expires_after(std::chrono::seconds(2));
  s.stopTimer.async_wait([&s](error_code ec) {
    if (ec || !s.stopped) return;
    const auto rest = s.connections;
    for (const auto& [id, connection] : rest) connection->abort();
    s.connections.clear();
    if (s.stopped) asio::post(s.io, std::exchange(s.stopped, nullptr));
  });
}

void Server::send(ConnectionId connection, std::string_view frame) {
  if (const auto found = impl_->find(connection)) found->sendText(frame);
}

void Server::close(ConnectionId connection, CloseCode code, std::string_view reason) {
  if (const auto found = impl_->find(connection)) found->closeWith(code, reason);
}

} // namespace lisorel::relay
