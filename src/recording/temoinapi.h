#pragma once

#include "base/services.h"
#include "recording/temoinseams.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lisorel {

// What the témoin service tells of one témoin; every member may be missing.
struct TemoinInfo {
    std::optional<QString> title{};
    std::optional<QString> person{};
    std::optional<QStringList> others{};
    std::optional<double> startedAt{}; // milliseconds since 1970-01-01 UTC
    std::optional<double> duration{};  // seconds
    std::optional<double> expiresAt{}; // milliseconds since 1970-01-01 UTC

    std::optional<QDateTime> startDate() const;
    std::optional<QDateTime> expiryDate() const;
    bool operator==(const TemoinInfo&) const = default;
};

// A date `ms` milliseconds after 1970-01-01 UTC; none for a value no date can hold.
std::optional<QDateTime> dateFromUnixMs(double ms);

// The look-up reply {"temoin": {...}}: none when it does not decode (not JSON,
// no "temoin" object, a member of another type). A null member counts as
// missing, and so does a number that is not finite.
std::optional<TemoinInfo> decodeTemoinLookup(const QByteArray& body);

// The answer of a look-up: the details, or why there are none.
struct TemoinLookup {
    enum class Failure {
        None,
        Absent,    // the service answered 404: gone or never there
        Refused,   // another status, a redirect, or no HTTP answer
        Transport, // no connection, time-out
        Decoding,  // a body that does not decode, or one over the size cap
    };
    std::optional<TemoinInfo> info;
    Failure failure = Failure::None;
};

// The client of the témoin service on the maker's server ("/temoin/" there).
// It holds no state of its own: each request answers once, later, on the main
// thread. No redirect is ever followed and nothing goes anywhere but https
// (or plain http on this computer's loopback, for tests); every request gives
// up after 60 s without progress, and after 120 s in all.
class TemoinApi : public QObject, public TemoinDeletion {
    Q_OBJECT
public:
    // `server`: the maker's server, scheme and host (and port), no path.
    TemoinApi(Services services, QNetworkAccessManager& network, QUrl server, QObject* parent = nullptr);
    ~TemoinApi() override;

    static constexpr double timeout = 60;
    // However it progresses, a request ends this long after it was sent.
    static constexpr double deadline = 120;
    // A body larger than this is not read.
    static constexpr qint64 maxBodyBytes = 1'000'000;
    static constexpr int maxOwnerTokenLength = 256;

    // The one of the process, on the build's server until told another.
    static TemoinApi& shared();
    // The build's server (LISOREL_SERVER_URL).
    static QUrl defaultServer();

    // Exactly 32 characters, each 0-9 or a-f.
    static bool isValidID(const QString& text);
    // 1 to 256 printable ASCII characters: the only tokens kept or sent.
    static bool isValidOwnerToken(const QString& text);
    // The témoin id in a pasted link or bare id: the last non-empty piece
    // after "#", lower-cased, when it is one.
    static std::optional<QString> parseID(const QString& text);

    const QUrl& server() const { return m_server; }
    // The server as a library entry keeps it: "scheme://host[:port]".
    QString serverText() const;
    // Requests and links from now on go to this server (its path is dropped).
    void setServer(QUrl server);
    // The server a témoin lives on: the one its library entry kept (`kept`)
    // when that is an http or https address, else the one set now.
    QUrl serverFor(const std::optional<QString>& kept) const;
    // "<server>/temoin/".
    QUrl serviceBase() const;

    // Each of the following works on the témoin's own server when it is given
    // (`server`, as the library entry keeps it), else on the one set now.

    // "<server>/temoin.html#<id>": the témoin page, as invitations carry it.
    QString pageLink(const QString& temoinID, const std::optional<QString>& server = std::nullopt) const;
    // "<server>/temoin.html#": what every link starts with.
    QString pagePrefix(const std::optional<QString>& server = std::nullopt) const;
    // The page the témoin window shows: the link, then "&nom=" and the
    // display name encoded for it when there is one; empty for an id that is
    // not one or a server we do not contact.
    QUrl pageURL(const QString& temoinID, const QString& displayName,
                 const std::optional<QString>& server = std::nullopt) const;

    // The témoin's details. `context` bounds the request: once it is gone the
    // request is dropped and `done` never called.
    void fetchInfo(const QString& temoinID, QObject* context, std::function<void(TemoinLookup)> done,
                   const std::optional<QString>& server = std::nullopt);
    // Thirty more days on the server: the new expiry, or none on any failure.
    void prolong(const QString& temoinID, const QString& ownerToken, std::function<void(std::optional<QDateTime>)> done,
                 const std::optional<QString>& server = std::nullopt);
    // Deletes it for everyone: true when it is gone (also when the service no
    // longer knew it), false on any failure.
    void deleteTemoin(const QString& temoinID, const QString& ownerToken, const std::optional<QString>& server,
                      std::function<void(bool gone)> done) override;

private:
    struct Answer;
    // One request to `server`, answered once through `done`; none sent when
    // the address is not one we send to.
    void send(const QUrl& server, const QByteArray& verb, const QString& path, const std::optional<QString>& ownerToken,
              QObject* context, std::function<void(const Answer&)> done);
    static bool mayContact(const QUrl& server);

    Services m_services;
    QNetworkAccessManager& m_network;
    QUrl m_server;
};

} // namespace lisorel
