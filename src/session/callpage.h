#pragma once

#include "session/sessionmessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lisorel {

// The messages between the application and the call page: each message to the
// page is one compact JSON object, each message from it a JSON object with a
// string "type".

// The call page on a web server (scheme, host and port).
QUrl callPageURL(const QUrl& server);

// The text as a JSON string literal, quotes included ("\"\"" when it cannot be
// written).
QString jsonQuoted(const QString& text);

// What the page needs to run the call. `active`: a room code is set or a
// connection is being made. Every member is listed, this one included.
struct CallRoom {
    QString myID;
    QList<IceServer> iceServers;
    bool connected = false;
    bool active = false;
    QList<SessionMember> members;
};
QString callStateMessage(const CallRoom& room);

// Messages without members: "join", "leave", "temoinStop".
QString callPageMessage(const QString& type);
// A signalling payload from another member's page; `data` is JSON text, put in
// as it is.
QString callRtcMessage(const QString& from, const QString& data);
// What the témoin service takes of a témoin's texts, in UTF-8 bytes: the read
// text, and each name (the title, who films, each other member). A longer one
// would have it refuse the whole témoin.
constexpr qsizetype kTemoinTextBytes = 512 * 1024;
constexpr qsizetype kTemoinNameBytes = 400;
// Ends a read text cut to fit.
QString temoinCutNote();
// The text itself when it fits in `maxBytes` of UTF-8, else its beginning
// (cut after a space where one is near) followed by `note`, within the bytes.
QString fittedText(const QString& text, qsizetype maxBytes, const QString& note = {});
// Start filming the témoin: the script being read and who is in the room, each
// text fitted to what the service takes.
QString temoinStartMessage(const QString& title, const QString& person, const QStringList& others,
                           const QString& text);
// A negative word is sent as 0.
QString temoinPosMessage(qint64 word);
// The payload that tells a peer's page that one of its messages was lost here.
QString callDiagPayload(const QString& text);

// Why a message for a peer's page was lost here.
enum class CallLoss { PageFailed, NoPage };
QString callLossText(CallLoss loss);

// One message from the page, each member read only with its own JSON type (one
// of another type counts as absent).
struct CallPageMessage {
    QString type;
    std::optional<QString> to{};
    std::optional<QString> data{}; // an object or array, as compact JSON text
    std::optional<bool> on{};
    std::optional<QString> state{};
    std::optional<QString> id{};
    std::optional<QString> owner{};
    std::optional<QDateTime> expiresAt{};
    std::optional<QString> message{};
    bool operator==(const CallPageMessage&) const = default;
};
// None when the text is not a JSON object with a string "type".
std::optional<CallPageMessage> readCallPageMessage(const QString& json);

// Where the call page may come from: on exactly the host of `page`, over
// https, or over plain http when `page` itself is a plain http page on this
// computer (a relay of this computer).
bool isCallPageHost(const QUrl& url, const QUrl& page);
// Same scheme, host and port as `page`: where the page's own frame may go.
bool isCallPageOrigin(const QUrl& url, const QUrl& page);

} // namespace lisorel
