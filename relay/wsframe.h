#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relayprotocol.h"

namespace lisorel::relay {

// The largest message the relay takes in or sends out, in bytes.
inline constexpr std::size_t kMaxMessageBytes = protocol::kMaxFrameBytes;

enum class CloseCode : std::uint16_t {
  normal = 1000,
  goingAway = 1001,
  protocolError = 1002,
  invalidData = 1007,
  policy = 1008,
  tooBig = 1009,
  internalError = 1011,
};

enum class Opcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

// What a peer's frames amount to, one call per whole message or control frame.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void onText(std::string&& text) = 0;
  virtual void onBinary(std::string&& data) { (void)data; }
  virtual void onPing(std::string_view payload) { (void)payload; }
  virtual void onPong(std::string_view payload) { (void)payload; }
  // The peer's close frame; code 1005 when it carried none.
  virtual void onClose(std::uint16_t code, std::string_view reason) = 0;
  // The stream broke the protocol; the connection is to be closed with `code`.
  virtual void onFail(CloseCode code) = 0;
};

// Reads the frames of one WebSocket connection. The server reads masked client
// frames, a client reads unmasked server frames; anything else fails.
class FrameReader {
 public:
  enum class Role { server, client };

  explicit FrameReader(Role role, std::size_t maxMessage = kMaxMessageBytes);

  // Reads every whole frame at the start of `bytes` (unmasking them in place) and
  // returns how many bytes it used; the rest is to be given again with what
  // follows. After a failure, or a close frame, it reads nothing more.
  std::size_t read(char* bytes, std::size_t size, FrameSink& sink);

  bool done() const { return done_; }
  // Reads nothing more, as after a close: the owner is closing the connection.
  void stop() { done_ = true; }

 private:
  bool fail(FrameSink& sink, CloseCode code);

  Role role_;
  std::size_t maxMessage_;
  std::string message_;
  Opcode messageOpcode_ = Opcode::continuation;
  bool inMessage_ = false;
  bool done_ = false;
};

// Appends one final frame to `out`. With `mask` (four bytes) the payload is masked,
// as a client must.
void appendFrame(std::string& out, Opcode opcode, std::string_view payload, const std::uint8_t* mask = nullptr);

// The frames waiting for one peer: those queued since the last write, then those
// of the write under way, counted together against a cap so that a peer that
// reads nothing never makes us keep more than that.
class OutgoingFrames {
 public:
  explicit OutgoingFrames(std::size_t cap) : cap_(cap) {}

  // Appends one frame; false, and nothing appended, when what waits would pass
  // the cap. A close frame always goes in: nothing follows it.
  bool add(Opcode opcode, std::string_view payload);
  // Bytes that go before any frame: the answer to the opening handshake.
  void addBytes(std::string_view bytes) { queued_.append(bytes); }
  std::string_view queued() const { return queued_; }
  // The socket took all that was queued.
  void sent();
  // The socket took the first `taken` bytes queued: the rest becomes the write
  // under way, returned here and kept until endWrite.
  std::string_view startWrite(std::size_t taken);
  void endWrite();
  bool writing() const { return !writing_.empty(); }
  std::size_t waiting() const { return queued_.size() + writing_.size(); }

 private:
  std::size_t cap_;
  std::string queued_, writing_;
};

// A close frame's payload: the code, then the reason cut to fit a control frame.
std::string closePayload(std::uint16_t code, std::string_view reason);

bool isValidUtf8(std::string_view text);

} // namespace lisorel::relay
