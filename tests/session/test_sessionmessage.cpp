/*
 * Checks how session messages turn into JSON text and back, and that the client agrees with the
 * relay's protocol table. The first tests fix the exact text that encodeMessage writes, then what
 * decodeMessage accepts and refuses. The last ones walk through protocol::kMessages and hold the
 * client against a golden JSON frame for each type: a received frame is decoded, encoded again and
 * compared, a sent one is encoded and compared with the file. A change to a field therefore has to
 * reach the record, the table and the golden frame together.
 */
#include "session/sessionmessage.h"
#include "session/sharedsession.h"
#include "session/websockettransport.h"
#include "support/testsupport.h"

#include "relayprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace lisorel;

// The expected texts are compared whole, so a space, another key order or a null written for an
// unset field makes the test fail.
TEST(SessionMessageEncode, WritesOneLineInKeyOrderWithoutAbsentFields)
{
    const SessionMessage position{.type = "position", .word = 12, .seq = 3, .source = PositionSource::Voice,
                                  .confidence = 0.6};
    EXPECT_EQ(encodeMessage(position), R"({"confidence":0.6,"seq":3,"source":"voice","type":"position","word":12})");

    EXPECT_EQ(encodeMessage(SessionMessage{.type = "leave"}), R"({"type":"leave"})");
    EXPECT_EQ(encodeMessage(SessionMessage{.type = "status", .call = true}), R"({"call":true,"type":"status"})");

    // The field protocolVersion is written under the key "protocol", and the sort goes by that
    // key: it lands between "name" and "type".
    const SessionMessage create{.type = "create", .protocolVersion = 1, .name = "Léa", .clientId = "C1"};
    EXPECT_EQ(encodeMessage(create), R"({"clientId":"C1","name":"Léa","protocol":1,"type":"create"})");
}

TEST(SessionMessageEncode, NestedRecordsAreSortedToo)
{
    // The script leaves its sender, html and rtf unset; inside a nested record too, an unset field
    // leaves no key behind.
    SharedScript script{.text = "Bonjour", .hash = "h", .title = "T", .doc = "D"};
    const SessionMessage joined{.type = "joined", .script = script,
                                .playback = SessionMessage::Playback{.running = true, .pos = 2.5, .t = 400},
                                .position = SessionMessage::RoomPosition{.word = 4, .from = "p1"}};
    EXPECT_EQ(encodeMessage(joined), R"({"playback":{"pos":2.5,"running":true,"t":400},)"
                                     R"("position":{"from":"p1","word":4},)"
                                     R"("script":{"doc":"D","hash":"h","text":"Bonjour","title":"T"},"type":"joined"})");
}

// JSON has no spelling for infinity or NaN. One such number empties the whole message instead of
// dropping just its own field, and since "{}" has no type, decodeMessage would give nothing for
// it.
TEST(SessionMessageEncode, NumberThatIsNotFiniteGivesEmptyObject)
{
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(encodeMessage(SessionMessage{.type = "position", .word = 1, .confidence = bad}), "{}");
        // Here the bad number sits one level down, in the playback record, so a check of the
        // top-level fields alone would not be enough.
        SessionMessage nested{.type = "joined", .playback = SessionMessage::Playback{.running = true, .wps = bad}};
        EXPECT_EQ(encodeMessage(nested), "{}");
    }
}

TEST(SessionMessageDecode, ReadsWhatEncodeWrites)
{
    // No real frame carries all of these together. The record is one flat set of optional fields
    // and the type does not restrict which of them are written, so a single message can take most
    // of them through the round trip.
    SessionMessage full{.type = "joined", .protocolVersion = 1, .room = "K7P2QX", .you = "p2", .serverTime = 900,
                        .from = "p1", .code = "c", .message = "m"};
    full.members = QList<SessionMember>{{.id = "p1", .name = "Léa", .reading = true, .call = false, .rec = true},
                                        {.id = "p2", .name = "Tom", .reading = false}};
    // The backslash in the rtf has to be escaped in JSON and come back as a single one.
    full.script = SharedScript{.text = "Un texte", .hash = scriptHash("Un texte"), .rtf = "{\\rtf1 x}"};
    full.playback = SessionMessage::Playback{.running = false, .voice = true, .pos = 3.25, .wps = 2, .el = 1.5, .t = 400};
    full.position = SessionMessage::RoomPosition{.word = 7};
    // The second server has urls alone: a username and a credential are optional, while an entry
    // without urls is refused (see InvalidFramesGiveNothing).
    full.ice = QList<IceServer>{{.urls = {"stun:a", "turn:b"}, .username = "u", .credential = "c"}, {.urls = {"stun:c"}}};
    const auto decoded = decodeMessage(encodeMessage(full));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, full);
}

TEST(SessionMessageDecode, FieldRules)
{
    // The protocol version travels as "protocol"; "protocolVersion" means nothing.
    auto m = decodeMessage(QStringLiteral(R"({"type":"create","protocol":1,"protocolVersion":7})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->protocolVersion, 1);
    // With the wrong key alone the frame still decodes, and the version is simply unset.
    m = decodeMessage(QStringLiteral(R"({"type":"create","protocolVersion":7})"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->protocolVersion);

    // Null is absent; unknown members are ignored.
    m = decodeMessage(QStringLiteral(R"({"type":"position","word":null,"to":"x","from":"p"})"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->word);
    // The neighbours of a null or unknown member are still read.
    EXPECT_EQ(m->from, "p");

    // A whole number written with a fraction part of zero is still whole.
    m = decodeMessage(QStringLiteral(R"({"type":"position","word":5.0,"seq":9007199254740993})"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Read through a
    // double it would come out as 9007199254740992, so the decoder has to take integers as 64-bit
    // values.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->word, 5);
    EXPECT_EQ(m->seq, 9007199254740993LL);
}

TEST(SessionMessageDecode, InvalidFramesGiveNothing)
{
    // Decoding is all or nothing: one wrong value, even deep inside a list, refuses the whole
    // frame. A null counts as absent, so it is fatal just where the field is required, as for
    // "type" and a member's "reading"; a null "word" in a position message passes, as FieldRules
    // shows.
    const char* invalid[] = {
        "",
        "not json",
        "[1,2]",
        R"({"word":1})",                                           // no type
        R"({"type":3})",                                           // type not a string
        R"({"type":null})",
        R"({"type":"position","word":"3"})",                       // integer as a string
        R"({"type":"position","word":2.5})",                       // integer with a fraction
        R"({"type":"position","word":1e30})",                      // beyond 64 bits
        R"({"type":"position","source":"keyboard"})",              // not a position source
        R"({"type":"playback","running":"yes"})",
        R"({"type":"joined","playback":{"pos":1}})",               // playback without running
        R"({"type":"joined","position":{"from":"a"}})",            // position without word
        R"({"type":"joined","script":{"text":"a"}})",              // script without hash
        R"({"type":"joined","script":"a"})",
        R"({"type":"presence","members":[{"id":"a","name":"A"}]})", // member without reading
        R"({"type":"presence","members":[{"id":"a","name":"A","reading":null}]})",
        R"({"type":"presence","members":{"id":"a"}})",
        R"({"type":"joined","ice":[{"urls":["stun:a",3]}]})",
        R"({"type":"joined","ice":[{"username":"u"}]})",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(decodeMessage(QString::fromUtf8(text))) << text;
}

// The frames in tests/data/sessionmessage are those the relay writes (its own
// tests check that it writes them so): each reads as the message it carries.
TEST(SessionMessageDecode, ReadsTheFramesTheRelayWrites)
{
    const SharedScript script{.text = "un deux trois", .hash = "h", .from = "p1", .rtf = "{\\rtf1 un}"};
    // Each case pairs a file name, without its extension, with the full message expected from it.
    // A field left out here must also be unset after decoding, because whole records are compared.
    const struct {
        const char* file;
        SessionMessage message;
    } cases[] = {
        {"error", {.type = "error", .code = "room_full", .message = "Séance complète (8 personnes)"}},
        {"joined",
         {.type = "joined", .room = "K7P2QX", .you = "p2", .serverTime = 900, .script = script,
          .playback = SessionMessage::Playback{.running = true, .voice = false, .pos = 1.5, .wps = 2, .el = 3, .t = 400},
          .position = SessionMessage::RoomPosition{.word = 2, .from = "p1"},
          .ice = QList<IceServer>{{.urls = {"stun:a"}, .username = "u", .credential = "c"}}}},
        {"playback",
         {.type = "playback", .word = 4, .running = true, .voice = true, .pos = 3.25, .wps = 2.5, .el = 1.5,
          .from = "p2"}},
        {"position",
         {.type = "position", .word = 2, .seq = 7, .source = PositionSource::Manual, .confidence = 0.6, .from = "p2"}},
        {"presence",
         {.type = "presence",
          .members = QList<SessionMember>{
              {.id = "me", .name = "Moi", .reading = false, .call = false, .temoin = false, .rec = false},
              {.id = "p2", .name = "Léa", .reading = true, .call = true, .temoin = false, .rec = true}}}},
        {"record", {.type = "record", .action = "prepare", .from = "p2", .prep = "ab12cd34"}},
        {"rtc", {.type = "rtc", .from = "p2"}}, // its data goes to the call page as it is
    };
    for (const auto& c : cases) {
        const QByteArray frame =
            test::readFile(QStringLiteral(LISOREL_TEST_DATA "/sessionmessage/") + c.file + QStringLiteral(".json"));
        // Stops with the file's name when nothing was read, which would otherwise look like a
        // decoding error.
        ASSERT_FALSE(frame.isEmpty()) << c.file;
        // An optional without a value is unequal to any message, so a refused frame fails here as
        // well.
        EXPECT_EQ(decodeMessage(frame), c.message) << c.file;
    }
}

TEST(SessionMessageDictionary, AddsTypeAndWritesCompactly)
{
    // Unlike encodeMessage, this takes the keys from the caller's object and adds "type" to them;
    // the result is sorted in the same way.
    EXPECT_EQ(encodeDictionary("record", QJsonObject{{"action", "prepare"}, {"prep", "ab12cd34"}}),
              R"({"action":"prepare","prep":"ab12cd34","type":"record"})");
    EXPECT_EQ(encodeDictionary("status", QJsonObject{{"rec", true}}), R"({"rec":true,"type":"status"})");
}

TEST(TemoinToken, OnlyAsciiLowerCaseHex)
{
    // A valid token has exactly 32 characters, each 0-9 or a-f.
    const QString valid = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(isValidTemoinToken(valid));
    // Unicode counts the fullwidth zero as a digit, so a test such as QChar::isDigit would let it
    // through. The check has to compare with the ASCII ranges themselves.
    QString fullwidth = valid;
    fullwidth[0] = QChar(0xFF10); // fullwidth digit zero
    QString fullwidthLetter = valid;
    fullwidthLetter[31] = QChar(0xFF46); // fullwidth small f
    // One character short, one too many, then four tokens of the right length or none at all, each
    // with a single reason to be refused: a capital, a letter past f, a hyphen, an empty string.
    // The two fullwidth ones come last.
    for (const QString& bad : {valid.left(31), valid + "a", valid.left(31) + "A", valid.left(31) + "g",
                               valid.left(31) + "-", QString(), fullwidth, fullwidthLetter})
        EXPECT_FALSE(isValidTemoinToken(bad)) << bad.toStdString();
}

// The client against the protocol's table (relayprotocol.h), on the golden frame
// of each type that the relay's tests read too.
namespace {

// Gives an empty object when the text is not a JSON object. The receiving test asserts on that; in
// the sending test an empty golden frame cannot equal a message that has at least its type.
QJsonObject goldenFrame(std::string_view type)
{
    // A string_view need not end in a zero byte, so its length is passed along with its data.
    const QByteArray text = test::readFile(QStringLiteral(LISOREL_TEST_DATA "/sessionmessage/")
                                           + QString::fromUtf8(type.data(), qsizetype(type.size()))
                                           + QStringLiteral(".json"));
    return QJsonDocument::fromJson(text).object();
}

// Parsing the text again lets the tests below compare objects, whatever the order of the keys or
// the layout of the text.
QJsonObject objectOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

QString keyOf(const protocol::Field& field) { return QString::fromUtf8(field.key.data(), qsizetype(field.key.size())); }

// A value of the field's kind, for a field its golden frame leaves out.
QJsonValue sampleOf(protocol::Kind kind)
{
    // These values must survive decoding and encoding unchanged, since the test compares what
    // comes out with what was put in. That is why Source gets a real position source and not just
    // a string.
    switch (kind) {
    case protocol::Kind::String: return QStringLiteral("x");
    case protocol::Kind::Integer: return 3;
    case protocol::Kind::Number: return 1.5;
    case protocol::Kind::Boolean: return true;
    case protocol::Kind::Source: return QStringLiteral("voice");
    case protocol::Kind::Structured:
    case protocol::Kind::Object:
    case protocol::Kind::List: break; // only in a golden frame
    }
    // Inserting an undefined value into a QJsonObject adds no key. The caller notices that the key
    // is still missing and asks for it in the golden frame.
    return QJsonValue(QJsonValue::Undefined);
}

// A value of another kind than the field's.
QJsonValue notOfKind(protocol::Kind kind)
{
    // Each value is a near miss where one exists: 1.5 for an integer, the text "1" for a number,
    // an unknown word for a source, an array where an object belongs and the reverse.
    switch (kind) {
    case protocol::Kind::String:
    case protocol::Kind::Boolean: return 1;
    case protocol::Kind::Integer: return 1.5;
    case protocol::Kind::Number:
    case protocol::Kind::Structured: return QStringLiteral("1");
    case protocol::Kind::Source: return QStringLiteral("keyboard");
    case protocol::Kind::Object: return QJsonArray();
    case protocol::Kind::List: return QJsonObject();
    }
    // An undefined value would remove the key instead of making it wrong, so a new kind needs its
    // own case above.
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

// Both sides must have the same limits, or one could send a frame that the other considers too
// large. A difference stops the build.
static_assert(SharedSession::kMaxScriptMessageBytes == protocol::kMaxScriptFrameBytes);
static_assert(WebSocketTransport::kMaxIncomingBytes == protocol::kMaxFrameBytes);

// Each type a client receives decodes from its golden frame, and every field the
// table gives it is read as of the table's kind: written again, it comes out as it
// came in, and a value of another kind drops the frame.
TEST(Protocol, TheClientReadsEveryFieldOfEachTypeItReceives)
{
    // Passed to the call page from the frame itself, not through the record.
    const std::pair<std::string_view, QString> asItIs[] = {{"rtc", QStringLiteral("data")}};
    // Read as any number: the clock's milliseconds are taken as a double.
    const std::pair<std::string_view, QString> anyNumber[] = {{"joined", QStringLiteral("serverTime")}};
    // The table drives the test: a type added there for clients is tried at once, and fails until
    // it has a golden frame.
    for (const auto& message : protocol::kMessages) {
        if (message.direction == protocol::Direction::ToRelay)
            continue;
        SCOPED_TRACE(std::string(message.type));
        const QJsonObject golden = goldenFrame(message.type);
        ASSERT_FALSE(golden.isEmpty()) << "no golden frame";
        const auto decoded = decodeMessage(QJsonDocument(golden).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->type.toStdString(), message.type);
        // The sender's id must come through the record intact, since the receiver learns from it
        // whose message this is.
        if (message.direction == protocol::Direction::Passed) {
            EXPECT_EQ(objectOf(encodeMessage(*decoded)).value(QLatin1String("from")),
                      golden.value(QLatin1String("from")));
        }

        for (const auto& field : message.fields) {
            const QString key = keyOf(field);
            // A kept field does not appear in the relay's golden frame (the sending test below
            // removes it before comparing), so there is nothing to read back here.
            if (field.kept
                || std::find(std::begin(asItIs), std::end(asItIs), std::pair(message.type, key)) != std::end(asItIs))
                continue;
            // Each field starts from a fresh copy of the golden frame. Just one key differs from a
            // frame known to decode, so a refusal can be put down to that key.
            QJsonObject frame = golden;
            if (!frame.contains(key))
                frame.insert(key, sampleOf(field.kind));
            ASSERT_FALSE(frame.value(key).isUndefined()) << key.toStdString() << ": no value to try";
            const auto read = decodeMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact));
            ASSERT_TRUE(read) << key.toStdString();
            // Decoding alone would prove little, because unknown keys are ignored. If the record
            // did not know this one, it would be missing from the text written again.
            EXPECT_EQ(objectOf(encodeMessage(*read)).value(key), frame.value(key)) << key.toStdString();
            // For serverTime the usual wrong integer, 1.5, would be accepted. It is given the
            // wrong value for a number instead, the text "1".
            const bool lax = std::find(std::begin(anyNumber), std::end(anyNumber), std::pair(message.type, key))
                != std::end(anyNumber);
            frame.insert(key, notOfKind(lax ? protocol::Kind::Number : field.kind));
            EXPECT_FALSE(decodeMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact)))
                << key.toStdString() << " of another kind";
        }
    }
}

// Each type a client sends, as its encoder writes it, is the golden frame the
// relay reads (without the "from" the relay adds).
TEST(Protocol, TheClientWritesEachTypeItSendsAsItsGoldenFrame)
{
    // Wraps the text in an optional so that both encoders fit the map below.
    const auto record = [](const SessionMessage& message) { return std::optional<QString>(encodeMessage(message)); };
    // The values must match the golden files exactly. Status, record and rtc are built with
    // encodeDictionary, the others from a SessionMessage, and the keys are views of string
    // literals, which outlive the map.
    const std::map<std::string_view, std::optional<QString>> written = {
        {"create", record({.type = "create", .protocolVersion = kProtocolVersion, .name = "Léa", .clientId = "C1"})},
        {"join",
         record(
             {.type = "join", .protocolVersion = kProtocolVersion, .room = "K7P2QX", .name = "Léa", .clientId = "C1"})},
        {"leave", record({.type = "leave"})},
        {"status",
         encodeDictionary("status", QJsonObject{{"reading", true}, {"call", false}, {"temoin", true}, {"rec", false}})},
        {"script",
         record({.type = "script",
                 .text = "un deux trois",
                 .hash = "h",
                 .title = "Essai",
                 .doc = "D",
                 .html = "<p>un deux trois</p>",
                 .rtf = "{\\rtf1 un}"})},
        {"position",
         record({.type = "position", .word = 2, .seq = 7, .source = PositionSource::Manual, .confidence = 0.6})},
        {"playback",
         record({.type = "playback", .word = 4, .running = true, .voice = true, .pos = 3.25, .wps = 2.5, .el = 1.5})},
        {"record", encodeDictionary("record", QJsonObject{{"action", "prepare"}, {"prep", "ab12cd34"}})},
        {"temoin", record({.type = "temoin", .temoin = "0123456789abcdef0123456789abcdef"})},
        {"rtc",
         encodeDictionary("rtc",
                          QJsonObject{{"to", "me"}, {"data", QJsonObject{{"diag", QJsonObject{{"state", "x"}}}}}})},
    };
    for (const auto& message : protocol::kMessages) {
        if (message.direction == protocol::Direction::FromRelay)
            continue;
        SCOPED_TRACE(std::string(message.type));
        const auto found = written.find(message.type);
        // A type added to the table without an entry above stops the test here.
        ASSERT_NE(found, written.end()) << "no case for a type the client sends";
        ASSERT_TRUE(found->second);
        QJsonObject sent = objectOf(*found->second);
        QJsonObject golden = goldenFrame(message.type);
        golden.remove(QLatin1String("from"));
        for (const auto& field : message.fields) {
            // The client must send a kept field, but the golden frame is what the relay passes on,
            // without it. It is checked for presence, then taken out so that the rest can be
            // compared as a whole.
            if (field.kept) {
                EXPECT_TRUE(sent.contains(keyOf(field))) << field.key;
                sent.remove(keyOf(field));
            }
        }
        EXPECT_EQ(sent, golden);
    }
}
