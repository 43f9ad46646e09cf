// How the séance reaches a room on the relay and keeps it: create, join,
// leave, one transport per attempt, reconnection with back-off, relay errors.
#include "session/sessionconnection.h"

#include "base/serveraddress.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
const QString kInvalidAddress = QStringLiteral("Adresse technique invalide (ws:// ou wss://)");
const QString kNoJoined = QStringLiteral("Le relais ne répond pas");
const QString kRoomNotFound = QStringLiteral("room_not_found");
// The room this member was in is no longer known to the relay: the code was right.
const QString kEndedOnRelay =
    QStringLiteral("La séance s'est terminée côté relais (il a peut-être redémarré) : crée une nouvelle séance");
// The codes after which the relay will not take this client back as it is.
const QStringList kEndingCodes = {
    kRoomNotFound,                    QStringLiteral("room_full"),         QStringLiteral("server_full"),
    QStringLiteral("too_many_rooms"), QStringLiteral("too_many_attempts"), QStringLiteral("too_many_connections"),
};
} // namespace

SessionConnection::SessionConnection(Services services, QString clientID, TransportFactory makeTransport,
                                     QObject* parent)
    : QObject(parent), m_services(services), m_makeTransport(std::move(makeTransport)), m_clientID(clientID)
{
    m_myID = std::move(clientID);
    m_serverURL = m_services.defaults.string(serverURLKey).value_or(defaultServerURL());
    m_displayName = m_services.defaults.string(displayNameKey).value_or(defaultDisplayName());
}

QString SessionConnection::defaultServerURL()
{
    const QUrl base(serverBase());
    QUrl relay;
    relay.setScheme(QStringLiteral("wss"));
    relay.setHost(base.host());
    relay.setPort(base.port());
    relay.setPath(QStringLiteral("/relais"));
    return relay.toString();
}

QString SessionConnection::firstNameOf(const QString& fullName)
{
    const QStringList words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

QString SessionConnection::defaultDisplayName()
{
    // The full name is the first comma-separated field of the account's GECOS.
    const passwd* account = getpwuid(getuid());
    if (!account || !account->pw_gecos)
        return {};
    return firstNameOf(QString::fromLocal8Bit(account->pw_gecos).section(QLatin1Char(','), 0, 0));
}

void SessionConnection::setServerURL(const QString& url)
{
    m_services.defaults.setValue(serverURLKey, url);
    if (assignProperty(m_serverURL, url))
        emit serverURLChanged();
}

void SessionConnection::setDisplayName(const QString& name)
{
    m_services.defaults.setValue(displayNameKey, name);
    if (assignProperty(m_displayName, name))
        emit displayNameChanged();
}

std::optional<QUrl> SessionConnection::validServerURL() const
{
    const QUrl url(trimBlanks(m_serverURL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")))
        return std::nullopt;
    return url;
}

QUrl SessionConnection::webServer() const { return relayWebServer(validServerURL().value_or(QUrl())); }

QString SessionConnection::trimBlanks(const QString& text)
{
    // Spaces and tabs go (the Unicode space separators), line breaks stay.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString SessionConnection::effectiveName() const
{
    const QString name = trimBlanks(m_displayName);
    return name.isEmpty() ? QStringLiteral("Invité") : name;
}

std::optional<QString> SessionConnection::memberName(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const SessionMember& member : m_members) {
        if (member.id == *id)
            return member.name;
    }
    return std::nullopt;
}

void SessionConnection::open(const std::optional<QString>& code)
{
    const auto url = validServerURL();
    if (!url) {
        setState(State::failed(kInvalidAddress));
        return;
    }
    m_userLeft = false;
    setLastError(std::nullopt);
    setRoomCode(code);
    m_pendingCreate = !code;
    m_reconnectAttempt = 0;
    m_joinedAt.reset();
    m_roomReached = false;
    setState(State::connecting());
    openTransport(*url);
}

void SessionConnection::close()
{
    m_userLeft = true;
    if (isConnected() && m_transport)
        send(SessionMessage{.type = QStringLiteral("leave")});
    leaveRoom(State::idle());
}

void SessionConnection::endSession(const QString& text)
{
    m_userLeft = true;
    leaveRoom(State::failed(text));
}

void SessionConnection::leaveRoom(const State& state)
{
    m_reconnect.cancel();
    m_joinDeadline.cancel();
    if (m_transport) {
        const auto transport = std::move(m_transport);
        transport->close();
    }
    setRoomCode(std::nullopt);
    setMembers({});
    emit roomLeft();
    setState(state);
}

void SessionConnection::openTransport(const QUrl& url)
{
    m_transport = m_makeTransport();
    // Heard only while this transport is still the current one, and kept alive
    // while its event is handled, which may drop it. The connection is the
    // context: nothing is heard once it is gone.
    const std::weak_ptr<SessionTransport> weak = m_transport;
    const auto current = [this, weak] {
        auto transport = weak.lock();
        return transport && m_transport == transport ? transport : nullptr;
    };
    QObject::connect(m_transport.get(), &SessionTransport::opened, this, [this, current] {
        if (const auto held = current())
            transportDidOpen();
    });
    QObject::connect(m_transport.get(), &SessionTransport::messageReceived, this, [this, current](const QString& text) {
        if (const auto held = current())
            transportDidReceive(text);
    });
    QObject::connect(m_transport.get(), &SessionTransport::closed, this,
                     [this, current](const std::optional<QString>& reason) {
                         if (const auto held = current())
                             transportDidClose(reason);
                     });
    m_transport->connect(url);
}

void SessionConnection::transportDidOpen()
{
    // A relay that takes the connection and never seats this member holds it no
    // longer than a silent one: the attempt ends as a lost connection.
    if (m_roomCode || m_pendingCreate) {
        m_joinDeadline = m_services.scheduler.singleShot(kJoinSeconds, [this] {
            if (!m_transport)
                return;
            m_transport->close();
            transportDidClose(kNoJoined);
        });
    }
    if (m_roomCode) {
        send(SessionMessage{.type = QStringLiteral("join"), .protocolVersion = kProtocolVersion, .room = *m_roomCode,
                            .name = effectiveName(), .clientId = m_clientID});
    } else if (m_pendingCreate) {
        send(SessionMessage{.type = QStringLiteral("create"), .protocolVersion = kProtocolVersion,
                            .name = effectiveName(), .clientId = m_clientID});
    }
}

void SessionConnection::transportDidReceive(const QString& text)
{
    // Call signalling goes to the call page as it came, without the typed reader.
    if (text.contains(QLatin1String("\"rtc\"")) && takeRtcFrame(text))
        return;
    if (const auto message = decodeMessage(text))
        handle(*message);
}

bool SessionConnection::takeRtcFrame(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    const QJsonValue from = object.value(QLatin1String("from"));
    if (!type.isString() || type.toString() != QLatin1String("rtc") || !from.isString()
        || !object.contains(QLatin1String("data")))
        return false;
    const QJsonValue data = object.value(QLatin1String("data"));
    if (data.isObject() || data.isArray())
        emit rtcReceived(from.toString(), data);
    // else not a payload: dropped
    return true;
}

void SessionConnection::handle(const SessionMessage& message)
{
    const QString& type = message.type;
    if (type == QLatin1String("joined"))
        handleJoined(message);
    else if (type == QLatin1String("presence"))
        setMembers(message.members.value_or(QList<SessionMember>()));
    else if (type == QLatin1String("error"))
        handleError(message.code.value_or(QString()), message.message);
    else
        emit received(message);
}

void SessionConnection::handleJoined(const SessionMessage& message)
{
    m_joinDeadline.cancel();
    setState(State::connected());
    m_joinedAt = now();
    m_roomReached = true;
    m_pendingCreate = false;
    if (message.room)
        setRoomCode(message.room);
    if (message.you)
        setMyID(*message.you);
    setIceServers(message.ice.value_or(QList<IceServer>()));
    emit joined(message);
}

void SessionConnection::transportDidClose(const std::optional<QString>& reason)
{
    const bool forGood = m_transport && m_transport->failedForGood();
    m_transport.reset();
    m_joinDeadline.cancel();
    // The delays start again only after a connection that held: a relay that
    // answers "joined" and then fails at once is not tried every second.
    if (m_joinedAt && now() - *m_joinedAt >= kSteadyConnectionSeconds)
        m_reconnectAttempt = 0;
    m_joinedAt.reset();
    if (m_userLeft)
        return;
    if (forGood) {
        // Every new attempt would be refused the same way (a certificate this
        // computer does not trust): the séance ends, saying why.
        const QString text = reason.value_or(QStringLiteral("Connexion sécurisée impossible"));
        setLastError(text);
        endSession(text);
        return;
    }
    if (m_roomCode) {
        setState(State::reconnecting());
        ++m_reconnectAttempt;
        scheduleReconnect();
        return;
    }
    setState(
        State::failed(reason.value_or(QStringLiteral("Pas de connexion pour l'instant, réessaie dans un moment"))));
}

void SessionConnection::scheduleReconnect()
{
    const double delay = std::min(std::pow(2.0, m_reconnectAttempt - 1), 10.0);
    m_reconnect.schedule(m_services.scheduler, delay, [this] {
        if (m_userLeft)
            return;
        // An address that no longer holds ends the attempts; leaving and
        // connecting again reports it.
        if (const auto url = validServerURL())
            openTransport(*url);
    });
}

QString SessionConnection::errorText(const QString& code, const std::optional<QString>& message)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("room_not_found"), QStringLiteral("Séance introuvable (code erroné ou séance terminée)")},
        {QStringLiteral("room_full"), QStringLiteral("Séance complète (8 personnes)")},
        {QStringLiteral("server_full"), QStringLiteral("Trop de monde en ce moment, réessaie plus tard")},
        {QStringLiteral("too_many_rooms"),
         QStringLiteral("Trop de séances ouvertes depuis cette connexion, fermes-en une")},
        {QStringLiteral("too_many_attempts"), QStringLiteral("Trop de codes erronés, réessaie dans 10 minutes")},
        {QStringLiteral("too_many_connections"), QStringLiteral("Trop de connexions depuis cette adresse")},
    };
    if (const auto it = texts.constFind(code); it != texts.constEnd())
        return *it;
    if (!message)
        return QStringLiteral("Problème de connexion (") + shortRelayText(code) + QLatin1Char(')');
    return shortRelayText(*message);
}

// What the relay says, on one line and cut short: it is shown as it came.
QString SessionConnection::shortRelayText(const QString& text)
{
    const QString line = text.simplified();
    if (line.size() <= kRelayMessageLimit)
        return line;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, line);
    boundaries.setPosition(kRelayMessageLimit);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    return line.left(boundaries.position()) + QStringLiteral("…");
}

void SessionConnection::handleError(const QString& code, const std::optional<QString>& message)
{
    const QString text = code == kRoomNotFound && m_roomReached ? kEndedOnRelay : errorText(code, message);
    setLastError(text);
    if (kEndingCodes.contains(code))
        endSession(text);
}

bool SessionConnection::send(const SessionMessage& message)
{
    if (!m_transport)
        return false;
    m_transport->send(encodeMessage(message));
    return true;
}

void SessionConnection::sendText(const QString& text)
{
    if (m_transport)
        m_transport->send(text);
}

void SessionConnection::sendDictionary(const QString& type, const QJsonObject& fields)
{
    if (!m_transport)
        return;
    if (const auto text = encodeDictionary(type, fields))
        m_transport->send(*text);
}

void SessionConnection::sendStatus(const QJsonObject& fields) { sendDictionary(QStringLiteral("status"), fields); }

} // namespace lisorel
