/*
 * Parses incoming WebSocket frames in place, hands whole messages to a sink, and builds and
 * buffers the frames that go out. FrameReader::read checks a header, waits for the full payload,
 * unmasks it, then reports it or gathers fragments in message_ until the final one. A failure or a
 * close frame sets done_, after which nothing is read. On the way out, frames collect in queued_,
 * and startWrite moves what the socket did not take to writing_, so new frames can queue while a
 * write is under way.
 */
#include "wsframe.h"

#include <cstring>

namespace lisorel::relay {

namespace {

// Refuses 1004 to 1006 and 1015 to 2999, so a peer cannot send 1005, which read keeps for a close
// frame without a code.
bool isValidCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// XOR is its own inverse, so this both unmasks what arrives and masks what appendFrame writes. The
// wide steps cover multiples of eight bytes, so the tail stays in step with the key: of 11 bytes,
// byte 8 takes key[0].
void unmask(char* data, std::size_t size, const std::uint8_t* key) {
  std::size_t i = 0;
  if (size >= 8) {
    std::uint64_t wide;
    std::uint8_t pattern[8];
    for (int k = 0; k < 8; ++k) pattern[k] = key[k % 4];
    std::memcpy(&wide, pattern, 8);
    for (; i + 8 <= size; i += 8) {
      std::uint64_t chunk;
      // Copied with memcpy because the payload can start at any address. The chunk and the key
      // pattern are loaded the same way, so byte order does not matter.
      std::memcpy(&chunk, data + i, 8);
      chunk ^= wide;
      std::memcpy(data + i, &chunk, 8);
    }
  }
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ key[i % 4]);
}

} // namespace

FrameReader::FrameReader(Role role, std::size_t maxMessage) : role_(role), maxMessage_(maxMessage) {}

// The reader is done before the sink hears of it. Callers in read drop the result through the
// comma operator and return pos.
bool FrameReader::fail(FrameSink& sink, CloseCode code) {
  done_ = true;
  message_.clear();
  sink.onFail(code);
  return false;
}

std::size_t FrameReader::read(char* bytes, std::size_t size, FrameSink& sink) {
  std::size_t pos = 0;
  while (!done_) {
    const std::size_t avail = size - pos;
    if (avail < 2) break;
    const auto b0 = static_cast<std::uint8_t>(bytes[pos]);
    const auto b1 = static_cast<std::uint8_t>(bytes[pos + 1]);
    const bool fin = b0 & 0x80;
    const auto opcode = static_cast<Opcode>(b0 & 0x0F);
    const bool masked = b1 & 0x80;
    // The three reserved bits mean something only under a negotiated extension, and none is
    // handled here.
    if (b0 & 0x70) return fail(sink, CloseCode::protocolError), pos;
    if (masked != (role_ == Role::server)) return fail(sink, CloseCode::protocolError), pos;

    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) {
      if (avail < 4) break;
      length = (std::uint64_t(std::uint8_t(bytes[pos + 2])) << 8) | std::uint8_t(bytes[pos + 3]);
      header = 4;
    } else if (length == 127) {
      if (avail < 10) break;
      length = 0;
      for (int k = 0; k < 8; ++k) length = (length << 8) | std::uint8_t(bytes[pos + 2 + k]);
      if (length >> 63) return fail(sink, CloseCode::protocolError), pos;
      header = 10;
    }
    const std::size_t maskAt = pos + header;
    if (masked) header += 4;

    const bool control = static_cast<std::uint8_t>(opcode) & 0x8;
    if (control) {
      if (opcode != Opcode::close && opcode != Opcode::ping && opcode != Opcode::pong)
        return fail(sink, CloseCode::protocolError), pos;
      if (!fin || length > 125) return fail(sink, CloseCode::protocolError), pos;
    } else {
      if (opcode != Opcode::continuation && opcode != Opcode::text && opcode != Opcode::binary)
        return fail(sink, CloseCode::protocolError), pos;
      // A continuation needs a message under way; a new text or binary frame needs that there is
      // none.
      if ((opcode == Opcode::continuation) != inMessage_) return fail(sink, CloseCode::protocolError), pos;
      // Refused as soon as the header tells, before the payload is waited for.
      const std::uint64_t sofar = inMessage_ ? message_.size() : 0;
      if (length > maxMessage_ || sofar + length > maxMessage_) return fail(sink, CloseCode::tooBig), pos;
    }
    // Nothing is unmasked before the frame is whole: its bytes will be given again, and a second
    // XOR would mask them anew.
    if (avail < header + length) break;

    char* payload = bytes + pos + header;
    const auto size64 = static_cast<std::size_t>(length);
    if (masked) {
      std::uint8_t key[4];
      std::memcpy(key, bytes + maskAt, 4);
      unmask(payload, size64, key);
    }
    pos += header + size64;

    if (control) {
      const std::string_view body(payload, size64);
      if (opcode == Opcode::ping) {
        sink.onPing(body);
      } else if (opcode == Opcode::pong) {
        sink.onPong(body);
      } else {
        if (body.size() == 1) return fail(sink, CloseCode::protocolError), pos;
        std::uint16_t code = 1005;
        std::string_view reason;
        if (body.size() >= 2) {
          code = static_cast<std::uint16_t>((std::uint8_t(body[0]) << 8) | std::uint8_t(body[1]));
          reason = body.substr(2);
          if (!isValidCloseCode(code)) return fail(sink, CloseCode::protocolError), pos;
          if (!isValidUtf8(reason)) return fail(sink, CloseCode::invalidData), pos;
        }
        done_ = true;
        sink.onClose(code, reason);
      }
      // Control frames leave message_ and inMessage_ alone, so a ping between two fragments does
      // not disturb the message.
      continue;
    }

    if (!inMessage_ && fin) {
      std::string whole(payload, size64);
      if (opcode == Opcode::text) {
        if (!isValidUtf8(whole)) return fail(sink, CloseCode::invalidData), pos;
        sink.onText(std::move(whole));
      } else {
        sink.onBinary(std::move(whole));
      }
      continue;
    }
    if (!inMessage_) {
      messageOpcode_ = opcode;
      inMessage_ = true;
    }
    message_.append(payload, size64);
    if (fin) {
      inMessage_ = false;
      // The state is reset before the sink is called, so the next data frame starts a new message.
      std::string whole = std::move(message_);
      message_.clear();
      if (messageOpcode_ == Opcode::text) {
        // Checked on the joined message, since a character may be split between two fragments.
        if (!isValidUtf8(whole)) return fail(sink, CloseCode::invalidData), pos;
        sink.onText(std::move(whole));
      } else {
        sink.onBinary(std::move(whole));
      }
    }
  }
  return pos;
}

void appendFrame(std::string& out, Opcode opcode, std::string_view payload, const std::uint8_t* mask) {
  const std::size_t size = payload.size();
  // The longest header: 2 bytes, 8 of extended length and 4 of mask key.
  char header[14];
  std::size_t n = 0;
  header[n++] = static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint8_t maskBit = mask ? 0x80 : 0x00;
  if (size < 126) {
    header[n++] = static_cast<char>(maskBit | size);
  } else if (size < 65536) {
    header[n++] = static_cast<char>(maskBit | 126);
    // High byte first: a size of 300 is written as 0x01, 0x2C.
    header[n++] = static_cast<char>(size >> 8);
    header[n++] = static_cast<char>(size & 0xFF);
  } else {
    header[n++] = static_cast<char>(maskBit | 127);
    for (int k = 7; k >= 0; --k) header[n++] = static_cast<char>((std::uint64_t(size) >> (8 * k)) & 0xFF);
  }
  if (mask) {
    std::memcpy(header + n, mask, 4);
    n += 4;
  }
  out.append(header, n);
  const std::size_t start = out.size();
  out.append(payload);
  // Masks the copy, not the caller's payload. The pointer is taken after the append, which may
  // move the buffer.
  if (mask) unmask(out.data() + start, size, mask);
}

namespace {

// A buffer that held a large burst gives its memory back once written.
void release(std::string& buffer) {
  buffer.clear();
  if (buffer.capacity() > 1024 * 1024) std::string().swap(buffer);
}

} // namespace

bool OutgoingFrames::add(Opcode opcode, std::string_view payload) {
  // Matches the header appendFrame writes without a mask, so the cap counts it too: a 200-byte
  // payload counts as 204.
  const std::size_t header = payload.size() < 126 ? 2 : payload.size() < 65536 ? 4 : 10;
  if (opcode != Opcode::close && waiting() + header + payload.size() > cap_) return false;
  appendFrame(queued_, opcode, payload);
  return true;
}

void OutgoingFrames::sent() { release(queued_); }

// The write before must have ended, since writing_ is overwritten here. Later frames go to
// queued_, so the returned view stays valid until endWrite. A `taken` beyond the queued size makes
// assign throw.
std::string_view OutgoingFrames::startWrite(std::size_t taken) {
  if (taken == 0) writing_.swap(queued_);
  else writing_.assign(queued_, taken, std::string::npos);
  release(queued_);
  return writing_;
}

void OutgoingFrames::endWrite() { release(writing_); }

std::string closePayload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  // A control frame holds at most 125 bytes; the reason is cut on a character boundary.
  std::size_t keep = std::min<std::size_t>(reason.size(), 123);
  while (keep > 0 && keep < reason.size() && (std::uint8_t(reason[keep]) & 0xC0) == 0x80) --keep;
  // With 122 ASCII bytes and then a two-byte character, keep falls from 123 to 122 and the payload
  // is 124 bytes.
  payload.append(reason.substr(0, keep));
  return payload;
}

bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t chunk;
      std::memcpy(&chunk, s + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    // Bounds for the second byte only; some lead bytes narrow them below.
    std::uint8_t lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fail like a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;      // no overlong forms
      if (c == 0xED) hi = 0x9F;      // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;      // no overlong forms
      if (c == 0xF4) hi = 0x8F;      // nothing above U+10FFFF
    } else {
      return false;
    }
    // The last byte needed is at i + extra: 0xE2 with a single byte after it gives 0 + 2 >= 2 and
    // fails.
    if (i + extra >= n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

} // namespace lisorel::relay
