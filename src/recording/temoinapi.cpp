/*
 * Talks HTTP to the témoin service and turns its JSON replies into typed results. The id, and the
 * owner token where one is needed, are checked first; serverFor then picks the server and send
 * makes the request. There one Answer gathers status and body, and the reply's finished signal
 * hands it on; a time-out, an oversized body or a vanished context gets there by aborting the
 * reply. Refusals made before sending go through the event loop, so a caller's own call has
 * returned before it hears of them.
 */
#include "recording/temoinapi.h"

#include "base/serveraddress.h"
#include "base/temoinid.h"
#include "recording/temoinpage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cmath>
#include <memory>

namespace lisorel {

namespace {

// The widest span a date of the web's clocks takes (±100,000,000 days).
constexpr double kMaxUnixMs = 8.64e15;

// A present member of the wrong type makes the whole reply undecodable; null
// and non-finite numbers count as missing.
struct MemberReader {
    // Held by reference: the object must outlive the reader.
    const QJsonObject& object;
    // Once false it stays false, so a caller can read every member and test it a single time at
    // the end.
    bool ok = true;

    // The member when present and not null, when it has the right type.
    std::optional<QJsonValue> member(const char* key, bool (QJsonValue::*hasType)() const)
    {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // The type test is passed in as a pointer to a QJsonValue method, which lets the three
        // readers below share the handling of missing and null members.
        if (!(v.*hasType)()) {
            ok = false;
            return std::nullopt;
        }
        return v;
    }
    std::optional<QString> text(const char* key)
    {
        const auto v = member(key, &QJsonValue::isString);
        return v ? std::optional<QString>(v->toString()) : std::nullopt;
    }
    std::optional<double> number(const char* key)
    {
        const auto v = member(key, &QJsonValue::isDouble);
        return v && std::isfinite(v->toDouble()) ? std::optional<double>(v->toDouble()) : std::nullopt;
    }
    std::optional<QStringList> texts(const char* key)
    {
        const auto v = member(key, &QJsonValue::isArray);
        if (!v)
            return std::nullopt;
        QStringList list;
        for (const QJsonValue& item : v->toArray()) {
            // One item that is not a string spoils the whole list, and through ok the whole reply;
            // a null item counts as such here, unlike a null member.
            if (!item.isString()) {
                ok = false;
                return std::nullopt;
            }
            list << item.toString();
        }
        return list;
    }
};

} // namespace

std::optional<QDateTime> dateFromUnixMs(double ms)
{
    // The range is checked before rounding, because llround has no defined result for a value that
    // does not fit its integer type. The bound itself is accepted.
    if (!std::isfinite(ms) || std::fabs(ms) > kMaxUnixMs)
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

std::optional<QDateTime> TemoinInfo::startDate() const { return startedAt ? dateFromUnixMs(*startedAt) : std::nullopt; }

std::optional<QDateTime> TemoinInfo::expiryDate() const { return expiresAt ? dateFromUnixMs(*expiresAt) : std::nullopt; }

std::optional<TemoinInfo> decodeTemoinLookup(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue temoin = document.object().value(QLatin1String("temoin"));
    if (!temoin.isObject())
        return std::nullopt;
    const QJsonObject object = temoin.toObject();
    MemberReader read{object};
    TemoinInfo info;
    info.title = read.text("title");
    info.person = read.text("person");
    info.others = read.texts("others");
    info.startedAt = read.number("startedAt");
    info.duration = read.number("duration");
    info.expiresAt = read.number("expiresAt");
    // Tested after all the reads: a title sent as a number rejects the reply even when every other
    // member is good, whereas a missing title only leaves that field empty.
    if (!read.ok)
        return std::nullopt;
    return info;
}

struct TemoinApi::Answer {
    int status = 0;          // 0: no HTTP answer
    bool notHttp = false;    // something answered, but not HTTP; or nothing was sent
    bool complete = false;   // the whole body arrived
    bool tooLarge = false;
    QByteArray body{};
};

TemoinApi::TemoinApi(Services services, QNetworkAccessManager& network, QUrl server, QObject* parent)
    : QObject(parent), m_services(services), m_network(network)
{
    setServer(std::move(server));
}

namespace {

// User info in the address is kept here; mayContact later refuses a server that has any.
QUrl withoutPath(QUrl server)
{
    server.setPath(QString());
    server.setQuery(QString());
    server.setFragment(QString());
    return server;
}

} // namespace

void TemoinApi::setServer(QUrl server) { m_server = withoutPath(std::move(server)); }

QString TemoinApi::serverText() const { return m_server.toString(QUrl::StripTrailingSlash); }

QUrl TemoinApi::serverFor(const std::optional<QString>& kept) const
{
    if (!kept)
        return m_server;
    // Strict parsing makes a malformed address invalid instead of repairing it, and the server set
    // now is used. Plain http to any host passes this test, so links can be built for it, but
    // requests still have to pass mayContact.
    const QUrl server(*kept, QUrl::StrictMode);
    const bool web = server.scheme() == QLatin1String("https") || server.scheme() == QLatin1String("http");
    return server.isValid() && web && !server.host().isEmpty() ? withoutPath(server) : m_server;
}

TemoinApi::~TemoinApi() = default;

TemoinApi& TemoinApi::shared()
{
    // Both objects are made at the first call and are never deleted. The network manager comes
    // first because the client keeps a reference to it.
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    static TemoinApi* api = new TemoinApi(Services::process(), *network, defaultServer());
    return *api;
}

QUrl TemoinApi::defaultServer() { return QUrl(serverBase()); }

bool TemoinApi::isValidID(const QString& text) { return isTemoinID(text); }

bool TemoinApi::isValidOwnerToken(const QString& text)
{
    if (text.isEmpty() || text.size() > maxOwnerTokenLength)
        return false;
    // The bounds run from space (0x20) to tilde (0x7e). Within them the conversion to Latin-1 in
    // send loses nothing, and no line break can enter the header.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

std::optional<QString> TemoinApi::parseID(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Skipping empty parts lets a link with a trailing "#" still yield its id. Text without "#" is
    // tried whole. The piece must be the id and nothing more, so an address from pageURL that ends
    // in "&nom=" and a name gives none.
    const QStringList pieces = trimmed.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    const QString candidate = (pieces.isEmpty() ? trimmed : pieces.last()).toLower();
    if (!isValidID(candidate))
        return std::nullopt;
    return candidate;
}

QUrl TemoinApi::serviceBase() const
{
    QUrl url = m_server;
    url.setPath(QStringLiteral("/temoin/"));
    return url;
}

QString TemoinApi::pagePrefix(const std::optional<QString>& server) const
{
    return serverFor(server).toString(QUrl::RemovePath | QUrl::StripTrailingSlash) + QStringLiteral("/temoin.html#");
}

QString TemoinApi::pageLink(const QString& temoinID, const std::optional<QString>& server) const
{
    return pagePrefix(server) + temoinID;
}

QUrl TemoinApi::pageURL(const QString& temoinID, const QString& displayName, const std::optional<QString>& server) const
{
    // Stricter than pageLink, which checks neither the id nor the server: this address is meant to
    // be loaded, so it follows the same server rule as requests.
    if (!isValidID(temoinID) || !mayContact(serverFor(server)))
        return {};
    const QString name = encodedDisplayName(displayName);
    // Already encoded: only the letters outside ASCII are left for QUrl to encode.
    return QUrl(pageLink(temoinID, server) + (name.isEmpty() ? QString() : QStringLiteral("&nom=") + name));
}

bool TemoinApi::mayContact(const QUrl& server)
{
    // An address that carries a user name or password is refused, whatever its scheme.
    if (!server.isValid() || server.host().isEmpty() || !server.userInfo().isEmpty())
        return false;
    const QString scheme = server.scheme();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(server.host()));
}

// Every request passes through here. `context` must not be null: the guard would then be empty and
// `done` would never run. The path replaces whatever path the server address has.
void TemoinApi::send(const QUrl& server, const QByteArray& verb, const QString& path,
                     const std::optional<QString>& ownerToken, QObject* context,
                     std::function<void(const Answer&)> done)
{
    QPointer<QObject> guard(context);
    if (!mayContact(server)) {
        // Queued rather than called at once, so that `done` does not run inside the caller's own
        // call. The guard is tested when the call runs, since the context may go in between.
        QMetaObject::invokeMethod(
            this,
            [guard, done] {
                if (guard)
                    done(Answer{.notHttp = true});
            },
            Qt::QueuedConnection);
        return;
    }
    QUrl url = server;
    url.setPath(path);
    QNetworkRequest request(url);
    // A redirect is an answer like any other: the owner token must never
    // follow it to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (ownerToken)
        request.setRawHeader("X-Temoin-Owner", ownerToken->toLatin1());

    QNetworkReply* reply = nullptr;
    if (verb == "GET")
        reply = m_network.get(request);
    else if (verb == "POST")
        reply = m_network.post(request, QByteArray());
    else
        reply = m_network.sendCustomRequest(request, verb);

    // The signal handlers and timers outlive this call, so what they share lives on the heap.
    auto answer = std::make_shared<Answer>();
    auto idle = std::make_shared<Timer>();
    // The network manager owns its replies and may delete one before a timer fires, so the timers
    // hold it through a guarded pointer.
    const QPointer<QNetworkReply> watched(reply);
    // Runs once now and again at each progress signal in either direction, putting a new timer in
    // the shared handle each time.
    const auto armTimeout = [this, idle, watched] {
        *idle = m_services.scheduler.singleShot(timeout, [watched] {
            if (watched)
                watched->abort();
        });
    };
    armTimeout();
    connect(reply, &QNetworkReply::uploadProgress, this, armTimeout);
    connect(reply, &QNetworkReply::downloadProgress, this, armTimeout);
    // A server that keeps sending a byte now and then is never idle: the
    // request as a whole has a deadline too.
    auto overall = std::make_shared<Timer>(m_services.scheduler.singleShot(deadline, [watched] {
        if (watched)
            watched->abort();
    }));
    connect(reply, &QIODevice::readyRead, this, [reply, answer] {
        // Reads at most one byte past the cap, enough to tell a full body from an oversized one:
        // with 999,990 bytes held it asks for 11, and a total of 1,000,001 is too large.
        answer->body += reply->read(maxBodyBytes + 1 - answer->body.size());
        if (answer->body.size() > maxBodyBytes) {
            // Set before the abort, because abort emits finished and the handler below reads this
            // flag.
            answer->tooLarge = true;
            reply->abort();
        }
    });
    // Qt clears guarded pointers before it emits destroyed, so the finished signal raised by this
    // abort finds the guard empty and `done` is not called. When the context is this client, its
    // destruction already disconnects the handlers.
    if (context && context != this) {
        connect(context, &QObject::destroyed, reply, [reply] { reply->abort(); });
    }
    connect(reply, &QNetworkReply::finished, this, [reply, answer, idle, overall, guard, done] {
        idle->cancel();
        overall->cancel();
        // The status comes first: an error status is an answer, not a failure.
        answer->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Takes what arrived after the last readyRead. An aborted reply may already be closed,
        // hence the isOpen test.
        if (!answer->tooLarge && reply->isOpen())
            answer->body += reply->read(maxBodyBytes + 1 - answer->body.size());
        if (answer->body.size() > maxBodyBytes)
            answer->tooLarge = true;
        const auto error = reply->error();
        // Qt numbers connection and proxy errors up to UnknownProxyError, and the errors it
        // derives from HTTP statuses above it. So a 404 with its body counts as complete, while a
        // connection lost or timed out halfway through a 200 does not.
        answer->complete = !answer->tooLarge
            && (error == QNetworkReply::NoError || (answer->status != 0 && error > QNetworkReply::UnknownProxyError));
        answer->notHttp = answer->status == 0
            && (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError
                || error == QNetworkReply::ProtocolInvalidOperationError);
        // Deleted later because this code runs inside one of the reply's own signals.
        reply->deleteLater();
        if (guard)
            done(*answer);
    });
}

void TemoinApi::fetchInfo(const QString& temoinID, QObject* context, std::function<void(TemoinLookup)> done,
                          const std::optional<QString>& server)
{
    QPointer<QObject> guard(context);
    if (!isValidID(temoinID)) {
        QMetaObject::invokeMethod(
            this, [guard, done] { if (guard) done({std::nullopt, TemoinLookup::Failure::Refused}); },
            Qt::QueuedConnection);
        return;
    }
    send(serverFor(server), "GET", QStringLiteral("/temoin/") + temoinID, std::nullopt, context,
         [done](const Answer& a) {
             using F = TemoinLookup::Failure;
             // The order of these tests matters. Statuses come first, so a 404 means absent even
             // if its body was cut short. An oversized body is also marked incomplete, so it must
             // be caught before the completeness test or it would be reported as a transport
             // failure.
             if (a.status == 0) {
                 done({std::nullopt, a.notHttp ? F::Refused : F::Transport});
             } else if (a.status == 404) {
                 done({std::nullopt, F::Absent});
             } else if (a.status != 200) {
                 done({std::nullopt, F::Refused});
             } else if (a.tooLarge) {
                 done({std::nullopt, F::Decoding});
             } else if (!a.complete) {
                 done({std::nullopt, F::Transport});
             } else if (auto info = decodeTemoinLookup(a.body)) {
                 done({std::move(info), F::None});
             } else {
                 done({std::nullopt, F::Decoding});
             }
         });
}

void TemoinApi::prolong(const QString& temoinID, const QString& ownerToken,
                        std::function<void(std::optional<QDateTime>)> done, const std::optional<QString>& server)
{
    // The owner token is checked as well as the id, since it goes into a request header.
    if (!isValidID(temoinID) || !isValidOwnerToken(ownerToken)) {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The client itself is the context, so the answer comes even if the view that asked has
    // closed; `done` must guard whatever it captures.
    send(serverFor(server), "POST", QStringLiteral("/temoin/") + temoinID + QStringLiteral("/prolonger"), ownerToken,
         this, [done](const Answer& a) {
             if (a.status != 200 || !a.complete) {
                 done(std::nullopt);
                 return;
             }
             const QJsonDocument document = QJsonDocument::fromJson(a.body);
             // A body that is not JSON gives an empty object, whose missing member is not a
             // number, so it ends as none like any other failure.
             const QJsonValue expiresAt = document.object().value(QLatin1String("expiresAt"));
             done(expiresAt.isDouble() ? dateFromUnixMs(expiresAt.toDouble()) : std::nullopt);
         });
}

void TemoinApi::deleteTemoin(const QString& temoinID, const QString& ownerToken, const std::optional<QString>& server,
                             std::function<void(bool gone)> done)
{
    if (!isValidID(temoinID) || !isValidOwnerToken(ownerToken)) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The status alone decides; a body that is cut short or too large does not turn a deletion
    // into a failure.
    send(serverFor(server), "DELETE", QStringLiteral("/temoin/") + temoinID, ownerToken, this,
         [done](const Answer& a) { done(a.status == 200 || a.status == 404); });
}

} // namespace lisorel
