/*
 * Checks WebSocket framing in memory, with no socket: reading frames, checking UTF-8, building
 * close payloads and queueing outgoing frames under a cap. Reader tests build a byte stream, with
 * appendFrame or with a hand-set first byte, and pass it through readInPieces. That helper drives
 * a FrameReader whose callbacks land in Recorded as strings, so a test compares one ordered list
 * of events. The queue test closes the circle by reading back in client role what OutgoingFrames
 * has queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wsframe.h"

namespace lisorel::relay {
namespace {

// Fixed, so a stream has the same bytes on each run. Passing nullptr in its place gives an
// unmasked frame.
const std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

// Keeps all kinds of event in one vector, so their order relative to each other can be checked.
// Payloads handed over as views are copied into strings, because the caller's buffer changes after
// each read.
struct Recorded : FrameSink {
  std::vector<std::string> events;
  void onText(std::string&& text) override { events.push_back("text:" + text); }
  void onBinary(std::string&& data) override { events.push_back("binary:" + data); }
  void onPing(std::string_view payload) override { events.push_back("ping:" + std::string(payload)); }
  void onPong(std::string_view payload) override { events.push_back("pong:" + std::string(payload)); }
  void onClose(std::uint16_t code, std::string_view reason) override {
    events.push_back("close:" + std::to_string(code) + ":" + std::string(reason));
  }
  void onFail(CloseCode code) override { events.push_back("fail:" + std::to_string(static_cast<int>(code))); }
};

// A frame as a client writes it, with the header bits given by hand.
std::string rawFrame(std::uint8_t first, std::string_view payload, bool masked = true) {
  std::string out;
  appendFrame(out, Opcode::text, payload, masked ? kMask : nullptr);
  // The first byte holds the final bit, the reserved bits and the opcode, so overwriting it leaves
  // length, mask and payload intact. 0x01 gives text that is not final, 0x89 a final ping.
  out[0] = static_cast<char>(first);
  return out;
}

// Feeds `bytes` in pieces of `piece` bytes, as a socket may hand them over.
std::vector<std::string> readInPieces(std::string bytes, std::size_t piece,
                                      FrameReader::Role role = FrameReader::Role::server,
                                      std::size_t max = kMaxMessageBytes) {
  FrameReader reader(role, max);
  Recorded sink;
  std::string buffer;
  // Stops feeding once the reader is done, so later pieces are not offered after a close or a
  // failure.
  for (std::size_t at = 0; at < bytes.size() && !reader.done(); at += piece) {
    // append stops at the end of `bytes`, so the last piece may be shorter.
    buffer.append(bytes, at, piece);
    const std::size_t used = reader.read(buffer.data(), buffer.size(), sink);
    // The reader reports how many bytes it used. The rest stays at the front and is offered again
    // together with the next piece.
    buffer.erase(0, used);
  }
  return sink.events;
}

TEST(FrameReader, ReadsMessagesOfEveryLengthEncodingWhateverTheReadSizes) {
  // The sizes sit on the edges of the three length forms: 125 is the last to fit in the 7-bit
  // field, 126 to 65535 take 16 bits, and 65536 is the first to need 64 bits.
  for (const std::size_t size : {0, 1, 125, 126, 65535, 65536, 300000}) {
    std::string payload(size, 'a');
    // Cycling letters make shifted or swapped bytes show up, which a run of one letter would hide.
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
    std::string stream;
    appendFrame(stream, Opcode::text, payload, kMask);
    // A second frame shows that the reader ends the first one at the right byte.
    appendFrame(stream, Opcode::text, "next", kMask);
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), stream.size()}) {
      // Single bytes are skipped for the 300000 size to save time; 65536 is still read that way,
      // so the 64-bit length is also seen split up.
      if (piece == 1 && size > 70000) continue;
      const auto events = readInPieces(stream, piece);
      ASSERT_EQ(events.size(), 2u) << size << " in pieces of " << piece;
      EXPECT_EQ(events[0], "text:" + payload);
      EXPECT_EQ(events[1], "text:next");
    }
  }
}

TEST(FrameReader, JoinsFragmentsAroundControlFrames) {
  std::string stream = rawFrame(0x01, "Bon");         // text, not final
  stream += rawFrame(0x89, "p");                      // ping between fragments
  stream += rawFrame(0x00, "jour ");                  // continuation
  stream += rawFrame(0x80, "à tous");                 // final continuation
  stream += rawFrame(0x82, "bin");                    // binary
  stream += rawFrame(0x8A, "q");                      // pong
  std::string close = rawFrame(0x88, closePayload(1000, "fini"));
  stream += close + rawFrame(0x81, "after close");
  // The ping comes before the text although it was sent after "Bon": a message is reported when
  // its final fragment arrives, a control frame at once. The frame behind the close leaves no
  // event.
  EXPECT_EQ(readInPieces(stream, 3), (std::vector<std::string>{"ping:p", "text:Bonjour à tous", "binary:bin", "pong:q",
                                                               "close:1000:fini"}));
}

TEST(FrameReader, FailsOnWhatBreaksTheProtocol) {
  const std::string tooLong(126, 'x');
  std::string hugeHeader = "\x81\xFF";                // 64-bit length, masked
  // The explicit count of 8 is needed because the literal starts with zero bytes; without it the
  // string would come out empty.
  hugeHeader += std::string("\x00\x00\x00\x00\x00\x20\x00\x01", 8); // 2 MiB + 1, no payload sent yet
  hugeHeader += std::string(reinterpret_cast<const char*>(kMask), 4);
  // Each entry must give exactly one failure. 0xC1 is final text with a reserved bit set, 0x09 a
  // ping without the final bit, and 0x80 a continuation with nothing to continue. In the last
  // entry the fragments add up to 2,100,000 bytes, so the joined size is what counts.
  struct Case {
    const char* what;
    std::string bytes;
    CloseCode code;
  } cases[] = {
      {"unmasked client frame", rawFrame(0x81, "a", false), CloseCode::protocolError},
      {"reserved bit", rawFrame(0xC1, "a"), CloseCode::protocolError},
      {"unknown opcode", rawFrame(0x83, "a"), CloseCode::protocolError},
      {"long control frame", rawFrame(0x89, tooLong), CloseCode::protocolError},
      {"fragmented control frame", rawFrame(0x09, "a"), CloseCode::protocolError},
      {"continuation first", rawFrame(0x80, "a"), CloseCode::protocolError},
      {"text inside a fragmented message", rawFrame(0x01, "a") + rawFrame(0x81, "b"), CloseCode::protocolError},
      {"one-byte close", rawFrame(0x88, "x"), CloseCode::protocolError},
      {"close code never sent", rawFrame(0x88, closePayload(1005, "")), CloseCode::protocolError},
      {"text not UTF-8", rawFrame(0x81, "caf\xC3"), CloseCode::invalidData},
      {"close reason not UTF-8", rawFrame(0x88, closePayload(1000, "\xFF")), CloseCode::invalidData},
      {"header of a message over the cap", hugeHeader, CloseCode::tooBig},
      {"fragments over the cap", rawFrame(0x01, std::string(2'000'000, 'a')) + rawFrame(0x80, std::string(100'000, 'b')),
       CloseCode::tooBig},
  };
  for (const auto& c : cases) {
    // A valid frame follows the bad bytes. A single event therefore also proves that the reader
    // does not carry on after failing.
    const auto events = readInPieces(c.bytes + rawFrame(0x81, "never read"), 65536);
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0], "fail:" + std::to_string(static_cast<int>(c.code))) << c.what;
  }
}

TEST(FrameReader, TakesAMessageOfExactlyTheCap) {
  const std::string payload(kMaxMessageBytes, 'z');
  std::string stream;
  appendFrame(stream, Opcode::text, payload, kMask);
  const auto events = readInPieces(stream, 1 << 20);
  ASSERT_EQ(events.size(), 1u);
  // The 5 is the length of the "text:" prefix. The cap itself is still allowed.
  EXPECT_EQ(events[0].size(), 5 + kMaxMessageBytes);
}

// The masking rule depends on the role: a server refuses unmasked frames, a client refuses masked
// ones with 1002.
TEST(FrameReader, ClientReadsUnmaskedFramesAndRefusesMaskedOnes) {
  std::string stream;
  appendFrame(stream, Opcode::text, "{\"type\":\"presence\"}");
  EXPECT_EQ(readInPieces(stream, 5, FrameReader::Role::client),
            std::vector<std::string>{"text:{\"type\":\"presence\"}"});
  EXPECT_EQ(readInPieces(rawFrame(0x81, "a"), 5, FrameReader::Role::client), std::vector<std::string>{"fail:1002"});
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  // The cases pair limits: F4 8F BF BF is the last code point and F4 90 80 80 the first value
  // beyond it. When adding one, note that a hex escape swallows any hex digits after it, so the
  // space before "clap" matters.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII text longer than eight bytes", true},
      {"Séance à l'écoute", true},
      {"\xEF\xBF\xBF", true},              // U+FFFF
      {"\xF0\x9F\x8E\xAC clap", true},     // U+1F3AC
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC0\x80", false},                 // overlong NUL
      {"\xE0\x80\x80", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"abcdefgh\xC3", false},             // cut short
      {"\x80 stray continuation", false},
      {"\xF0\x9F\x8E", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(ClosePayload, CutsALongReasonOnACharacterBoundary) {
  std::string reason;
  // 70 characters of two bytes make 140. A control payload holds 125, of which the code takes 2,
  // leaving 123: an odd number, so a plain cut would split an "é".
  for (int i = 0; i < 70; ++i) reason += "é";
  const std::string payload = closePayload(1009, reason);
  EXPECT_LE(payload.size(), 125u);
  EXPECT_TRUE(isValidUtf8(payload.substr(2)));
  // The code is in network byte order: 1009 is 0x03F1, sent as 03 then F1.
  EXPECT_EQ(static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]), 1009);
}

// What a peer has not read yet counts against its cap whether it is still queued
// or in a write the socket has not finished taking; the bytes leave in order.
TEST(OutgoingFrames, CountsTheWriteUnderWayAgainstTheCap) {
  OutgoingFrames out(100);
  EXPECT_TRUE(out.add(Opcode::text, std::string(60, 'a'))); // 62 bytes with its header
  // Copied now, because startWrite empties the queue.
  const std::string first(out.queued());
  // Of the 62 bytes 10 are gone, so 52 are still in the write under way and count against the cap.
  EXPECT_EQ(out.startWrite(10), first.substr(10)) << "the socket took 10 bytes";
  EXPECT_TRUE(out.queued().empty());
  EXPECT_TRUE(out.add(Opcode::text, std::string(40, 'b'))); // 52 + 42
  EXPECT_FALSE(out.add(Opcode::text, std::string(5, 'c'))) << "52 + 42 + 7 is over 100";
  // The refused frame left nothing behind: 52 + 42 is still 94.
  EXPECT_EQ(out.waiting(), 94u);
  EXPECT_TRUE(out.add(Opcode::close, closePayload(1009, ""))) << "a close frame always goes in";
  // Ending the write releases its 52 bytes, which makes room for the 7-byte frame refused before.
  out.endWrite();
  EXPECT_TRUE(out.add(Opcode::text, std::string(5, 'c')));

  // Read in client role because these frames are unmasked, as the 2-byte header on 60 bytes shows.
  const auto events = readInPieces(std::string(out.queued()), 7, FrameReader::Role::client);
  EXPECT_EQ(events, (std::vector<std::string>{"text:" + std::string(40, 'b'), "close:1009:"}))
      << "nothing is read after a close";
  out.sent();
  EXPECT_EQ(out.waiting(), 0u);
}

} // namespace
} // namespace lisorel::relay
