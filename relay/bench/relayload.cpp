// Load generator for lisorel-relay: R rooms of M members join, then every member
// sends "position" messages at a set rate. Latency is keyed on the "from" and
// "seq" the relay sets and passes on; the report gives delivered messages per
// second, latency percentiles, lost, duplicated and reordered messages, and the
// CPU and memory of the relay (and of Redis), read from /proc.
//
//   relayload --relay 127.0.0.1:8080 [--relay HOST:PORT ...] --rooms 500 --members 4
//             --rates 10,25,50 --duration 10 --warmup 3 --threads 6
//             [--relay-pid PID ...] [--redis-pid PID] [--spread rooms|members]
//             [--busy-poll | --poll-every MICROSECONDS]
//             [--knee [--p99-limit 5] [--knee-steps 3] [--knee-tries 2]]
//
// With --knee the rates are tried in order until one misses the limit (p99 over
// it, or anything lost) --knee-tries times, then the gap between the last rate
// that held and that one is halved --knee-steps times; the last line tells the
// knee: the most delivered/s seen with p99 under the limit and nothing lost.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "wsframe.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using lisorel::relay::FrameReader;
using lisorel::relay::FrameSink;
using lisorel::relay::Opcode;

namespace {

// Microseconds on the steady clock, which no clock adjustment moves. Senders and receivers share
// this one process, so a time taken on one thread can be subtracted from a time taken on another.
std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Settings {
  std::vector<std::pair<std::string, std::string>> relays;
  std::vector<int> relayPids;
  std::vector<int> relayCores; // the cores the relays are pinned to, for their softirq time
  int redisPid = 0;
  // With these defaults 500 rooms of 4 give 2000 clients, shared out over 6 threads.
  int rooms = 500, members = 4, threads = 6;
  std::vector<double> rates = {50};
  double duration = 10, warmup = 3;
  bool spreadMembers = false; // members of one room on different relays
  // The generator's threads poll instead of waiting in the kernel: on one machine,
  // waking a waiting receiver is work the kernel charges to the relay's sends,
  // which clients on other machines never cost it. Between polls that find
  // nothing they sleep this long (0: they spin); below 0 they wait as usual.
  int pollSleepUs = -1;
  bool knee = false;
  double p99LimitMs = 5;
  int kneeSteps = 3;
  int kneeTries = 2;
};

// When each of a sender's positions left, by sequence number modulo the ring.
constexpr std::size_t kRing = 1 << 14;
// A slot is used again after 16384 further positions from the same sender: at 50 a second that is
// about 327 seconds. A position must arrive before then, or its latency is taken from a newer
// send.
struct SendLog {
  std::unique_ptr<std::atomic<std::int64_t>[]> at{new std::atomic<std::int64_t>[kRing]};
};

// What one client received during one rate. It is emptied on the client's own thread when a rate
// starts and added up once the rate has drained.
struct Totals {
  std::uint64_t delivered = 0, duplicated = 0, reordered = 0, sent = 0, other = 0;
  std::vector<std::uint32_t> latencyUs;
};

struct Run;

// One member's connection. After construction its state is touched on the single thread that runs
// its io_context, so it needs no locks; the main thread reaches it through onThread. The
// asynchronous handlers hold a shared pointer to it, so it must be owned by a shared_ptr before
// connect is called.
class Client final : public FrameSink, public std::enable_shared_from_this<Client> {
 public:
  Client(Run& run, asio::io_context& io, int index) : run_(run), io_(io), socket_(io), timer_(io), index_(index) {}

  void connect(const std::pair<std::string, std::string>& relay, std::promise<void>& done);
  void send(const std::string& text);
  void startSending(double rate, std::int64_t startUs, std::int64_t stopUs);

  // FrameSink
  void onText(std::string&& text) override;
  void onClose(std::uint16_t, std::string_view) override { closed_ = true; }
  void onFail(lisorel::relay::CloseCode) override { closed_ = true; }

  std::string id;
  // Set while a create or join awaits its answer. The first "joined" or "error" takes it out and
  // settles it, so later messages of those types are just counted.
  std::shared_ptr<std::promise<nlohmann::json>> waitingJoined;
  // The highest sequence number seen from each sender. It is kept from one rate to the next, as
  // seq_ is, so numbers go on rising through the whole run.
  std::vector<std::pair<int, std::int64_t>> lastSeq; // per sender index
  Totals totals;
  std::uint64_t sentInWindow = 0;
  bool closed_ = false;

 private:
  void read();
  void flush();
  void tick();

  Run& run_;
  asio::io_context& io_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  int index_;
  FrameReader reader_{FrameReader::Role::client};
  std::string in_ = std::string(64 * 1024, '\0');
  // How many bytes at the front of in_ are received but not yet used by the reader; the next read
  // appends after them.
  std::size_t end_ = 0;
  bool upgraded_ = false;
  // Frames gather in out_ while writing_ belongs to the write under way, whose bytes must not move
  // or change until it completes.
  std::string out_, writing_;
  bool busy_ = false;
  std::uint8_t mask_[4] = {1, 2, 3, 4};
  // sending
  std::int64_t seq_ = 0, nextUs_ = 0, intervalUs_ = 0, stopUs_ = 0;
};

// Everything the threads share. The io_contexts come before the clients so that they are destroyed
// after the sockets and timers that use them.
struct Run {
  Settings settings;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::shared_ptr<Client>> clients;
  std::vector<SendLog> logs;
  std::unordered_map<std::string, int> byId; // read-only while sending
  std::atomic<std::int64_t> windowStart{0}, windowEnd{0};
};

// Blocks the client's thread through the connection and the HTTP upgrade, then starts the
// asynchronous read loop. A failure is thrown, and reaches the caller through the future that
// onThread returns.
void Client::connect(const std::pair<std::string, std::string>& relay, std::promise<void>& done) {
  tcp::resolver resolver(io_);
  asio::connect(socket_, resolver.resolve(relay.first, relay.second));
  socket_.set_option(tcp::no_delay(true));
  std::string request = "GET /relais HTTP/1.1\r\nHost: " + relay.first +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  asio::write(socket_, asio::buffer(request));
  std::string head;
  char c;
  // The answer is read one byte at a time so as to stop exactly at the blank line: a larger read
  // could swallow the start of the first frame, which reader_ would then never see. The size test
  // keeps the subtraction from wrapping while fewer than four bytes are there.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    asio::read(socket_, asio::buffer(&c, 1));
    head += c;
  }
  if (head.find(" 101 ") == std::string::npos) throw std::runtime_error("no upgrade: " + head);
  // Seeded with the client's index, so a repeated run masks its frames with the same bytes. They
  // are drawn once and serve for the whole connection.
  std::mt19937 random(static_cast<unsigned>(index_));
  for (auto& m : mask_) m = static_cast<std::uint8_t>(random());
  upgraded_ = true;
  read();
  done.set_value();
}

// Keeps one read pending: each completion feeds the reader, then asks for more. An error marks the
// client closed and ends the loop.
void Client::read() {
  socket_.async_read_some(asio::buffer(in_.data() + end_, in_.size() - end_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                            if (ec) {
                              self->closed_ = true;
                              return;
                            }
                            self->end_ += n;
                            // The reader calls onText, onClose or onFail for what it finds and
                            // returns how many bytes it used up. The rest, such as half a frame,
                            // moves to the front to be completed by the next read; memmove because
                            // the two ranges may overlap.
                            const std::size_t used = self->reader_.read(self->in_.data(), self->end_, *self);
                            std::memmove(self->in_.data(), self->in_.data() + used, self->end_ - used);
                            self->end_ -= used;
                            // Keeps at least 16 KiB free, so the next read never gets an empty
                            // buffer. Starting from 64 KiB, more than 48 KiB left over doubles it
                            // to 128 KiB. Resizing may move the bytes, which is allowed here
                            // because no read is pending.
                            if (self->in_.size() - self->end_ < 16 * 1024) self->in_.resize(self->in_.size() * 2);
                            self->read();
                          });
}

void Client::send(const std::string& text) {
  lisorel::relay::appendFrame(out_, Opcode::text, text, mask_);
  flush();
}

// Allows one write at a time, since two async_write calls on one socket could mix their bytes.
// Frames queued meanwhile leave together in the next write, started by the completion handler.
void Client::flush() {
  if (busy_ || out_.empty()) return;
  // The swap hands the queued bytes to the write and gives out_ the other string's storage for
  // reuse.
  std::swap(out_, writing_);
  out_.clear();
  busy_ = true;
  asio::async_write(socket_, asio::buffer(writing_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
    self->busy_ = false;
    self->writing_.clear();
    if (!ec) self->flush();
  });
}

// Starts one chain of ticks. The previous chain must have ended, because both would share nextUs_
// and seq_.
void Client::startSending(double rate, std::int64_t startUs, std::int64_t stopUs) {
  intervalUs_ = static_cast<std::int64_t>(1e6 / rate);
  // Each client begins at its own point within the first interval, so the load is spread out
  // instead of coming in bursts. At 50 a second the interval is 20000 µs and the first position
  // leaves 0 to 19999 µs after the start. The seed makes the offsets the same in every run with
  // the same rate.
  std::mt19937_64 random(static_cast<unsigned>(index_) * 7919u + static_cast<unsigned>(rate));
  nextUs_ = startUs + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(intervalUs_));
  stopUs_ = stopUs;
  tick();
}

void Client::tick() {
  // A send time already past gives a wait of zero, so a late client catches up at once.
  const auto wait = nextUs_ - nowUs();
  timer_.expires_after(std::chrono::microseconds(std::max<std::int64_t>(wait, 0)));
  timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec) return;
    const std::int64_t now = nowUs();
    // Returning without another tick is what ends the chain.
    if (now >= self->stopUs_) return;
    const std::int64_t seq = ++self->seq_;
    // The time is stored before the frame is queued, because the relayed copy may reach a receiver
    // on another thread before this handler returns.
    self->run_.logs[self->index_].at[seq % kRing].store(now, std::memory_order_release);
    // Uses the same time and the same bounds as the receivers do in onText, so a position is
    // either expected and counted there, or neither.
    if (now >= self->run_.windowStart.load() && now < self->run_.windowEnd.load()) ++self->sentInWindow;
    char text[160];
    std::snprintf(text, sizeof text,
                  R"({"type":"position","word":%lld,"seq":%lld,"source":"voice","confidence":0.9})",
                  static_cast<long long>(seq % 5000), static_cast<long long>(seq));
    self->send(text);
    // Counted from the planned time and not from now, so delays do not add up and lower the rate.
    self->nextUs_ += self->intervalUs_;
    self->tick();
  });
}

// "from":"...", "seq":N of a relayed position, without a full parse.
bool positionFields(std::string_view text, std::string_view& from, std::int64_t& seq) {
  if (text.find("\"type\":\"position\"") == std::string_view::npos) return false;
  const auto f = text.find("\"from\":\"");
  const auto s = text.find("\"seq\":");
  if (f == std::string_view::npos || s == std::string_view::npos) return false;
  // Eight characters for "from":" and, below, six for "seq": are skipped. The name found is a view
  // into the message and lives no longer than it.
  const auto fromStart = f + 8;
  from = text.substr(fromStart, text.find('"', fromStart) - fromStart);
  seq = std::strtoll(text.data() + s + 6, nullptr, 10);
  return true;
}

void Client::onText(std::string&& text) {
  // Taken before any parsing, so the generator's own work on the message stays out of its latency.
  const std::int64_t received = nowUs();
  std::string_view from;
  std::int64_t seq = 0;
  if (!positionFields(text, from, seq)) {
    if (waitingJoined && text.find("\"type\":\"joined\"") != std::string::npos) {
      std::exchange(waitingJoined, nullptr)->set_value(nlohmann::json::parse(text));
    } else if (waitingJoined && text.find("\"type\":\"error\"") != std::string::npos) {
      std::exchange(waitingJoined, nullptr)->set_exception(std::make_exception_ptr(std::runtime_error(text)));
    }
    ++totals.other;
    return;
  }
  // A position from an id that is not one of this run's clients is dropped without being counted.
  const auto sender = run_.byId.find(std::string(from));
  if (sender == run_.byId.end()) return;
  const int s = sender->second;
  // A plain search is enough, as the list holds just the other senders heard in this client's
  // room.
  auto last = std::find_if(lastSeq.begin(), lastSeq.end(), [&](const auto& p) { return p.first == s; });
  if (last == lastSeq.end()) {
    // Zero is below every real number, since tick counts from 1, so a sender's first position is
    // never taken for a repeat.
    lastSeq.emplace_back(s, 0);
    last = lastSeq.end() - 1;
  }
  // A number equal to the highest seen is a repeat and is not delivered again. A lower one counts
  // as reordered and still as delivered: after 1, 2, 4 a late 3 adds one to both, and the highest
  // stays 4.
  if (seq == last->second) {
    ++totals.duplicated;
    return;
  }
  if (seq < last->second) ++totals.reordered;
  else last->second = seq;
  const std::int64_t sentAt = run_.logs[s].at[seq % kRing].load(std::memory_order_acquire);
  // The window is judged by when the position was sent, not received, so one sent just before the
  // end still counts when it arrives during the drain.
  if (sentAt >= run_.windowStart.load() && sentAt < run_.windowEnd.load()) {
    ++totals.delivered;
    totals.latencyUs.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(received - sentAt, 0)));
  }
}

struct ProcessSample {
  double userSeconds = 0, systemSeconds = 0;
  double rssMb = 0;
  double cpuSeconds() const { return userSeconds + systemSeconds; }
};

// CPU times are totals since the process started, so use needs two samples and their difference. A
// pid of 0, or a process that cannot be read, gives zeros.
ProcessSample sample(int pid) {
  ProcessSample result;
  if (pid <= 0) return result;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one. Past it, index 0 is the state, which makes user time index 11
  // and system time index 12, both in clock ticks.
  const auto close = content.rfind(')');
  if (close == std::string::npos) return result;
  std::istringstream fields(content.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (f.size() > 13) {
    result.userSeconds = std::stod(f[11]) / tick;
    result.systemSeconds = std::stod(f[12]) / tick;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) result.rssMb = std::stod(line.substr(6)) / 1024.0;
  return result;
}

// Seconds one core spent in software interrupts: on loopback the relay's sends
// deliver to the receiving sockets there, and that time is not the process's.
double coreSoftirq(int core) {
  std::ifstream stat("/proc/stat");
  const std::string name = "cpu" + std::to_string(core);
  for (std::string line; std::getline(stat, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    // The whole word is compared, so that core 1 does not match "cpu10".
    if (first != name) continue;
    std::vector<double> v((std::istream_iterator<double>(fields)), {});
    // The columns after the name are user, nice, system, idle, iowait, irq and softirq, so index 6
    // is the one wanted, in clock ticks.
    return v.size() > 6 ? v[6] / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0;
  }
  return 0;
}

// User and system time of all the generator's threads together, so with several busy threads its
// share can pass 100%.
double selfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

template <class F>
auto onThread(asio::io_context& io, F f) {
  using R = decltype(f());
  // A packaged_task cannot be copied; the shared pointer lets the posted handler be copied and
  // keeps the task alive until it runs. What f returns or throws goes to the future. Waiting on
  // that future from the same io_context's thread would never end, but dropping it does not block.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto future = task->get_future();
  asio::post(io, [task] { (*task)(); });
  return future;
}

Settings parse(int argc, char** argv) {
  Settings s;
  std::vector<std::pair<std::string, std::string>> relays;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so each option must call it exactly once.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
      return argv[++i];
    };
    if (a == "--relay") {
      const std::string v = value();
      // Split at the last colon, so the host part may contain colons of its own.
      relays.emplace_back(v.substr(0, v.rfind(':')), v.substr(v.rfind(':') + 1));
    } else if (a == "--relay-pid") s.relayPids.push_back(std::stoi(value()));
    else if (a == "--redis-pid") s.redisPid = std::stoi(value());
    else if (a == "--relay-core") s.relayCores.push_back(std::stoi(value()));
    else if (a == "--rooms") s.rooms = std::stoi(value());
    else if (a == "--members") s.members = std::stoi(value());
    else if (a == "--threads") s.threads = std::stoi(value());
    else if (a == "--duration") s.duration = std::stod(value());
    else if (a == "--warmup") s.warmup = std::stod(value());
    else if (a == "--spread") s.spreadMembers = value() == "members";
    else if (a == "--busy-poll") s.pollSleepUs = 0;
    else if (a == "--poll-every") s.pollSleepUs = std::stoi(value());
    else if (a == "--knee") s.knee = true;
    else if (a == "--p99-limit") s.p99LimitMs = std::stod(value());
    else if (a == "--knee-steps") s.kneeSteps = std::stoi(value());
    else if (a == "--knee-tries") s.kneeTries = std::max(1, std::stoi(value()));
    else if (a == "--rates") {
      s.rates.clear();
      std::stringstream list(value());
      for (std::string r; std::getline(list, r, ',');) s.rates.push_back(std::stod(r));
    } else throw std::runtime_error("unknown option " + a);
  }
  if (relays.empty()) relays.emplace_back("127.0.0.1", "8080");
  s.relays = relays;
  return s;
}

} // namespace

int main(int argc, char** argv) {
  Run run;
  try {
    run.settings = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "relayload: " << e.what() << "\n";
    return 2;
  }
  const Settings& s = run.settings;
  const int total = s.rooms * s.members;
  for (int t = 0; t < s.threads; ++t) run.ios.push_back(std::make_unique<asio::io_context>(1));
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  // Without a guard, an io_context that runs out of work stops, and anything posted to it later
  // would not run.
  for (auto& io : run.ios) guards.push_back(asio::make_work_guard(*io));
  std::vector<std::thread> threads;
  std::atomic<bool> finished{false};
  for (auto& io : run.ios)
    threads.emplace_back([&io, &finished, sleepUs = s.pollSleepUs] {
      // Each io_context has exactly this one thread, which is what lets its clients do without
      // locks.
      if (sleepUs < 0) return static_cast<void>(io->run());
      while (!finished.load(std::memory_order_relaxed))
        if (io->poll() == 0 && sleepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    });
  // Sized once, before any sending, because the threads index into it without a lock. Each log
  // takes 128 KiB, so 2000 clients need 250 MiB.
  run.logs.resize(total);

  auto ioOf = [&](int client) -> asio::io_context& { return *run.ios[client % s.threads]; };
  auto relayOf = [&](int room, int member) {
    const std::size_t n = s.relays.size();
    // With two relays and members spread, members 0 and 2 of each room go to the first and 1 and 3
    // to the second, so every room spans both. Otherwise a whole room lands on one relay, chosen
    // by room number.
    return s.relays[s.spreadMembers ? static_cast<std::size_t>(member) % n : static_cast<std::size_t>(room) % n];
  };

  // Connect, then rooms: every creator at once, then every other member.
  std::vector<std::promise<void>> connected(total);
  for (int i = 0; i < total; ++i) {
    run.clients.push_back(std::make_shared<Client>(run, ioOf(i), i));
  }
  for (int i = 0; i < total; ++i) {
    // Client i is member i % members of room i / members, and member 0 creates the room: with 4
    // members, client 9 is member 1 of room 2. Waiting on each future connects the clients one
    // after another.
    onThread(ioOf(i), [&, i] { run.clients[i]->connect(relayOf(i / s.members, i % s.members), connected[i]); }).get();
  }
  // The promise is in place before the request is sent, so the answer cannot come too early. The
  // inner wait lasts until the request is queued; the future returned is settled by onText.
  auto ask = [&](int i, nlohmann::json message) {
    auto promise = std::make_shared<std::promise<nlohmann::json>>();
    auto future = promise->get_future();
    onThread(ioOf(i), [&, i, promise, message] {
      run.clients[i]->waitingJoined = promise;
      run.clients[i]->send(message.dump());
    }).get();
    return future;
  };
  std::vector<std::string> codes(s.rooms);
  try {
    std::vector<std::future<nlohmann::json>> created;
    for (int r = 0; r < s.rooms; ++r)
      created.push_back(ask(r * s.members, {{"type", "create"}, {"protocol", 1}, {"name", "m0"}, {"clientId", "c" + std::to_string(r * s.members)}}));
    // Every creator is answered before the first join is sent, since the joins need the room
    // codes.
    for (int r = 0; r < s.rooms; ++r) {
      const auto joined = created[r].get();
      codes[r] = joined["room"];
      run.clients[r * s.members]->id = joined["you"];
    }
    std::vector<std::pair<int, std::future<nlohmann::json>>> joins;
    for (int r = 0; r < s.rooms; ++r)
      for (int m = 1; m < s.members; ++m) {
        const int i = r * s.members + m;
        joins.emplace_back(i, ask(i, {{"type", "join"}, {"protocol", 1}, {"room", codes[r]}, {"name", "m" + std::to_string(m)}, {"clientId", "c" + std::to_string(i)}}));
      }
    for (auto& [i, future] : joins) run.clients[i]->id = future.get()["you"];
  } catch (const std::exception& e) {
    std::cerr << "relayload: joining failed: " << e.what() << "\n";
    // Leaves without destructors: the threads are still running, and destroying a joinable
    // std::thread would end the program through std::terminate.
    std::_Exit(1);
  }
  // Filled once all ids are known and before the first position is posted, so the threads can look
  // senders up without a lock.
  for (int i = 0; i < total; ++i) run.byId[run.clients[i]->id] = i;
  std::this_thread::sleep_for(std::chrono::milliseconds(500)); // presence settles

  std::printf("relays=%zu rooms=%d members=%d clients=%d threads=%d spread=%s duration=%.0fs%s\n", s.relays.size(),
              s.rooms, s.members, total, s.threads, s.spreadMembers ? "members" : "rooms", s.duration,
              s.pollSleepUs < 0 ? "" : s.pollSleepUs == 0 ? " busy-poll" : " polling");
  std::printf("%8s %10s %12s %8s %8s %8s %7s %5s %5s %6s %7s %8s %9s %9s %8s\n", "rate/s", "sent/s", "delivered/s",
              "p50 ms", "p99 ms", "max ms", "lost", "dup", "reord", "user", "system", "softirq", "relay MB",
              "redis CPU", "gen CPU");
  std::fflush(stdout);

  struct Result {
    double delivered = 0, p99 = 0;
    long long lost = 0;
    bool held(const Settings& s) const { return lost == 0 && p99 < s.p99LimitMs; }
  };
  // Runs one rate from start to report. With a warmup of 3 s and a duration of 10 s, sending
  // starts at 0.2 s, the window runs from 3.2 to 13.2 s, sending stops at 13.4 s and the results
  // are gathered from 14.9 s.
  auto measure = [&](double rate) {
    const std::int64_t start = nowUs() + 200'000;
    run.windowStart = start + static_cast<std::int64_t>(s.warmup * 1e6);
    run.windowEnd = run.windowStart + static_cast<std::int64_t>(s.duration * 1e6);
    // Sending goes on a little past the window, so its last positions meet the same load as the
    // others.
    const std::int64_t stop = run.windowEnd + 200'000;
    for (int i = 0; i < total; ++i) {
      // Not waited for: the start lies 200 ms ahead to give every thread time to take its task.
      // The times are captured by value.
      onThread(ioOf(i), [&, i, rate, start, stop] {
        auto& c = *run.clients[i];
        c.totals = Totals{};
        c.sentInWindow = 0;
        c.startSending(rate, start, stop);
      });
    }
    // The CPU samples are taken at the two edges of the window, which leaves warmup and drain out
    // of them.
    std::this_thread::sleep_for(std::chrono::microseconds(run.windowStart - nowUs()));
    std::vector<ProcessSample> relayBefore;
    for (int pid : s.relayPids) relayBefore.push_back(sample(pid));
    const auto redisBefore = sample(s.redisPid);
    const double selfBefore = selfCpu();
    std::vector<double> coresBefore;
    for (int core : s.relayCores) coresBefore.push_back(coreSoftirq(core));
    std::this_thread::sleep_for(std::chrono::microseconds(run.windowEnd - nowUs()));
    std::vector<ProcessSample> relayAfter;
    for (int pid : s.relayPids) relayAfter.push_back(sample(pid));
    const auto redisAfter = sample(s.redisPid);
    const double selfAfter = selfCpu();
    double coreCpu = 0;
    for (std::size_t k = 0; k < s.relayCores.size(); ++k)
      coreCpu += (coreSoftirq(s.relayCores[k]) - coresBefore[k]) / s.duration * 100;
    // Lets late positions arrive before they are called lost, and lets every chain of ticks end
    // before the next rate starts.
    std::this_thread::sleep_for(std::chrono::microseconds(stop - nowUs() + 1'500'000)); // drain

    Totals all;
    std::uint64_t sent = 0;
    for (int i = 0; i < total; ++i) {
      // Each client's totals are read on its own thread, and waiting for each task in turn means
      // just one thread at a time touches the sums.
      onThread(ioOf(i), [&, i] {
        auto& c = *run.clients[i];
        all.delivered += c.totals.delivered;
        all.duplicated += c.totals.duplicated;
        all.reordered += c.totals.reordered;
        sent += c.sentInWindow;
        all.latencyUs.insert(all.latencyUs.end(), c.totals.latencyUs.begin(), c.totals.latencyUs.end());
      }).get();
    }
    std::sort(all.latencyUs.begin(), all.latencyUs.end());
    auto pct = [&](double p) {
      if (all.latencyUs.empty()) return 0.0;
      // Of 1000 sorted latencies the 99th percentile is the one at index 990; the cap keeps a p of
      // 1 inside the list. Microseconds become milliseconds.
      return all.latencyUs[std::min(all.latencyUs.size() - 1, static_cast<std::size_t>(p * all.latencyUs.size()))] / 1000.0;
    };
    // Every position should reach all the other members: 100 sent in rooms of 4 make 300 expected.
    const std::uint64_t expected = sent * static_cast<std::uint64_t>(s.members - 1);
    Result result;
    // Signed, so that more deliveries than expected give a negative number instead of wrapping.
    result.lost = static_cast<long long>(expected) - static_cast<long long>(all.delivered);
    result.delivered = all.delivered / s.duration;
    result.p99 = pct(0.99);
    // CPU in % of one core, summed over the relays: their own user and system time,
    // and the software-interrupt time of their cores.
    double user = 0, system = 0, relayMb = 0;
    for (std::size_t k = 0; k < relayAfter.size(); ++k) {
      user += (relayAfter[k].userSeconds - relayBefore[k].userSeconds) / s.duration * 100;
      system += (relayAfter[k].systemSeconds - relayBefore[k].systemSeconds) / s.duration * 100;
      relayMb += relayAfter[k].rssMb;
    }
    const double redisCpu = (redisAfter.cpuSeconds() - redisBefore.cpuSeconds()) / s.duration * 100;
    std::printf("%8.1f %10.0f %12.0f %8.2f %8.2f %8.2f %7lld %5llu %5llu %5.0f%% %6.0f%% %7.0f%% %9.1f %8.0f%% %7.0f%%\n",
                rate, sent / s.duration, result.delivered, pct(0.5), result.p99,
                all.latencyUs.empty() ? 0.0 : all.latencyUs.back() / 1000.0, result.lost,
                static_cast<unsigned long long>(all.duplicated), static_cast<unsigned long long>(all.reordered), user,
                system, coreCpu, relayMb, redisCpu, (selfAfter - selfBefore) / s.duration * 100);
    std::fflush(stdout);
    return result;
  };

  if (!s.knee) {
    for (const double rate : s.rates) measure(rate);
    std::_Exit(0);
  }
  // The knee: the rates in order until one misses, then halving the gap. A rate
  // that misses is tried again, so that one stall of a shared machine does not
  // set the knee.
  double held = 0, missed = 0, best = 0;
  auto holds = [&](double rate) {
    for (int t = 0; t < s.kneeTries; ++t) {
      const Result r = measure(rate);
      if (!r.held(s)) continue;
      // The most delivered at any rate that held, which the last line reports.
      best = std::max(best, r.delivered);
      return true;
    }
    return false;
  };
  for (const double rate : s.rates) {
    if (!holds(rate)) {
      missed = rate;
      break;
    }
    held = rate;
  }
  // Halving needs a rate on each side, so it is skipped when the first rate misses or none does.
  // Between 25 held and 50 missed it tries 37.5; if that holds, 43.75; if that misses, 40.625.
  for (int step = 0; step < s.kneeSteps && held > 0 && missed > 0; ++step) {
    const double rate = (held + missed) / 2;
    (holds(rate) ? held : missed) = rate;
  }
  if (held == 0)
    std::printf("knee: below %.1f/s per member: p99 >= %.1f ms or messages lost at every rate\n", s.rates.front(),
                s.p99LimitMs);
  else
    std::printf("knee: %.0f delivered/s with p99 < %.1f ms and nothing lost (%.1f/s per member%s)\n", best,
                s.p99LimitMs, held, missed == 0 ? ", the highest rate tried" : "");
  // _Exit need not write out buffered output, so the last line has to be flushed first.
  std::fflush(stdout);
  std::_Exit(0);
}
