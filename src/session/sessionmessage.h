#pragma once

#include "script/sharedscript.h"

#include "relayprotocol.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lisorel {

// Where a reading position comes from; sent as "voice" or "manual".
enum class PositionSource { Voice, Manual };

QString positionSourceText(PositionSource source);
std::optional<PositionSource> positionSourceFromText(const QString& text);

// One member of a room as the relay lists it.
struct SessionMember {
    QString id;
    QString name;
    bool reading = false;
    std::optional<bool> call{};
    std::optional<bool> temoin{};
    std::optional<bool> rec{};
    bool operator==(const SessionMember&) const = default;
};

// One ICE server of the video call, handed unchanged to the call page.
struct IceServer {
    QStringList urls;
    std::optional<QString> username{};
    std::optional<QString> credential{};
    bool operator==(const IceServer&) const = default;
};

// One relay message: a JSON object in one text frame. Every field but `type` is
// optional; the JSON key of each is its name, except `protocolVersion`
// ("protocol"). Fields are declared in wire order so that a message can be built
// with designated initialisers naming only what it carries.
struct SessionMessage {
    // The room's last playback state, inside "joined".
    struct Playback {
        bool running = false;
        std::optional<bool> voice{};
        std::optional<double> pos{};
        std::optional<double> wps{};
        std::optional<double> el{};
        std::optional<double> t{};
        bool operator==(const Playback&) const = default;
    };
    // The room's last position, inside "joined".
    struct RoomPosition {
        qint64 word = 0;
        std::optional<QString> from{};
        bool operator==(const RoomPosition&) const = default;
    };

    QString type{};
    std::optional<qint64> protocolVersion{};
    std::optional<QString> room{};
    std::optional<QString> name{};
    std::optional<QString> clientId{};
    std::optional<QString> you{};
    std::optional<QString> text{};
    std::optional<QString> hash{};
    std::optional<QString> title{};
    std::optional<QString> doc{};
    std::optional<QString> html{};
    std::optional<QString> rtf{};
    std::optional<qint64> word{};
    std::optional<qint64> seq{};
    std::optional<PositionSource> source{};
    std::optional<double> confidence{};
    std::optional<bool> running{};
    std::optional<bool> voice{};
    std::optional<double> pos{};
    std::optional<double> wps{};
    std::optional<double> el{};
    std::optional<double> serverTime{};
    std::optional<bool> reading{};
    std::optional<QString> action{};
    std::optional<qint64> countdown{};
    std::optional<QString> from{};
    std::optional<double> t{};
    std::optional<QString> code{};
    std::optional<QString> message{};
    std::optional<QList<SessionMember>> members{};
    std::optional<SharedScript> script{};
    std::optional<Playback> playback{};
    std::optional<RoomPosition> position{};
    std::optional<bool> call{};
    std::optional<QList<IceServer>> ice{};
    std::optional<QString> temoin{};
    std::optional<QString> prep{};

    bool operator==(const SessionMessage&) const = default;
};

// The protocol version this client speaks (the message table: relayprotocol.h).
inline constexpr qint64 kProtocolVersion = protocol::kVersion;

// One-line JSON with the members of every object in key order; "{}" when the
// message cannot be written (a number that is not finite).
QString encodeMessage(const SessionMessage& message);
// The message in a received text, or none when it is not a valid one (not a JSON
// object, no string "type", a member of the wrong JSON type, a nested record
// without its required fields). Nothing is decoded partly.
std::optional<SessionMessage> decodeMessage(const QString& text);
std::optional<SessionMessage> decodeMessage(const QByteArray& utf8);

// Messages whose members are not fields of the record ("rtc", "status" with
// "temoin" or "rec", "record" handshakes): the object with "type" added, as one
// compact line. None when it cannot be written.
std::optional<QString> encodeDictionary(const QString& type, QJsonObject fields);

// Exactly 32 characters, each 0-9 or a-f (ASCII only).
bool isValidTemoinToken(const QString& text);

} // namespace lisorel
