// How the session reaches a room on the relay and keeps it: create, join,
// leave, one transport per attempt, reconnection with back-off, relay errors.
#include "session/sharedsession.h"

#include <QTextBoundaryFinder>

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

std::optional<QUrl> SharedSession::validServerURL() const
{
    const QUrl url(trimBlanks(m_serverURL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")))
        return std::nullopt;
    return url;
}

void SharedSession::connect(const std::optional<QString>& code)
{
    leave();
    const auto url = validServerURL();
    if (!url) {
        assign(m_state, State::failed(kInvalidAddress), &SharedSession::stateChanged);
        return;
    }
    m_userLeft = false;
    assign(m_lastError, std::nullopt, &SharedSession::lastErrorChanged);
    assign(m_roomCode, code, &SharedSession::roomCodeChanged);
    m_pendingCreate = !code;
    m_reconnectAttempt = 0;
    m_joinedAt.reset();
    m_roomReached = false;
    assign(m_state, State::connecting(), &SharedSession::stateChanged);
    openTransport(*url);
}

void SharedSession::join(const QString& typedCode)
{
    QString code;
    for (const QChar c : typedCode.toUpper()) {
        if (c.isLetterOrNumber())
            code.append(c);
    }
    if (!code.isEmpty())
        connect(code);
}

void SharedSession::leave()
{
    m_userLeft = true;
    assign(m_inCall, false, &SharedSession::inCallChanged);
    assign(m_callPanelOpen, false, &SharedSession::callPanelOpenChanged);
    m_reconnect.cancel();
    m_readingWatch.cancel();
    m_joinDeadline.cancel();
    if (isConnected() && m_transport)
        send(SessionMessage{.type = QStringLiteral("leave")});
    if (m_transport) {
        const auto transport = std::move(m_transport);
        transport->close();
    }
    assign(m_roomCode, std::nullopt, &SharedSession::roomCodeChanged);
    assign(m_members, QList<SessionMember>(), &SharedSession::membersChanged);
    assign(m_roomScript, std::nullopt, &SharedSession::roomScriptChanged);
    assign(m_room, RoomState(), &SharedSession::roomChanged);
    assign(m_pendingRecordStart, std::nullopt, &SharedSession::pendingRecordStartChanged);
    assign(m_pendingRecordPrepare, std::nullopt, &SharedSession::pendingRecordPrepareChanged);
    clearPrep();
    // The témoin's news belonged to that séance.
    assign(m_temoinStatus, std::nullopt, &SharedSession::temoinStatusChanged);
    assign(m_lastTemoin, std::nullopt, &SharedSession::lastTemoinChanged);
    assign(m_state, State::idle(), &SharedSession::stateChanged);
    m_arbiter.reset();
}

void SharedSession::openTransport(const QUrl& url)
{
    m_transport = m_makeTransport();
    // Each callback holds the session and this transport weakly, and is heard
    // only while this transport is still the current one. The transport is kept
    // alive while the session handles its event, which may drop it.
    const QPointer<SharedSession> self(this);
    const std::weak_ptr<SessionTransport> weak = m_transport;
    auto heard = [self, weak](auto&& handle) {
        const auto transport = weak.lock();
        if (self && transport && self->m_transport == transport)
            handle(*self);
    };
    m_transport->onOpen = [heard] { heard([](SharedSession& s) { s.transportDidOpen(); }); };
    m_transport->onMessage = [heard](const QString& text) {
        heard([&](SharedSession& s) { s.transportDidReceive(text); });
    };
    m_transport->onClose = [heard](const std::optional<QString>& reason) {
        heard([&](SharedSession& s) { s.transportDidClose(reason); });
    };
    m_transport->connect(url);
}

void SharedSession::transportDidOpen()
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

void SharedSession::transportDidClose(const std::optional<QString>& reason)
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
        assign(m_lastError, text, &SharedSession::lastErrorChanged);
        endSession(text);
        return;
    }
    if (m_roomCode) {
        assign(m_state, State::reconnecting(), &SharedSession::stateChanged);
        ++m_reconnectAttempt;
        scheduleReconnect();
        return;
    }
    assign(m_state,
           State::failed(reason.value_or(QStringLiteral("Pas de connexion pour l'instant, réessaie dans un moment"))),
           &SharedSession::stateChanged);
}

void SharedSession::scheduleReconnect()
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

QString SharedSession::errorText(const QString& code, const std::optional<QString>& message)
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
QString SharedSession::shortRelayText(const QString& text)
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

void SharedSession::handleError(const QString& code, const std::optional<QString>& message)
{
    const QString text = code == kRoomNotFound && m_roomReached ? kEndedOnRelay : errorText(code, message);
    assign(m_lastError, text, &SharedSession::lastErrorChanged);
    if (kEndingCodes.contains(code))
        endSession(text);
}

void SharedSession::endSession(const QString& text)
{
    m_userLeft = true;
    m_reconnect.cancel();
    m_readingWatch.cancel();
    m_joinDeadline.cancel();
    if (m_transport) {
        const auto transport = std::move(m_transport);
        transport->close();
    }
    // What the séance had open closes with it: the call and its panel, the
    // recording for all waiting here.
    assign(m_inCall, false, &SharedSession::inCallChanged);
    assign(m_callPanelOpen, false, &SharedSession::callPanelOpenChanged);
    assign(m_pendingRecordStart, std::nullopt, &SharedSession::pendingRecordStartChanged);
    assign(m_pendingRecordPrepare, std::nullopt, &SharedSession::pendingRecordPrepareChanged);
    clearPrep();
    assign(m_roomCode, std::nullopt, &SharedSession::roomCodeChanged);
    assign(m_members, QList<SessionMember>(), &SharedSession::membersChanged);
    // What the room said, its text and the témoin's news go with it, as on
    // leaving: a next séance starts from nothing of this one.
    assign(m_roomScript, std::nullopt, &SharedSession::roomScriptChanged);
    assign(m_room, RoomState(), &SharedSession::roomChanged);
    assign(m_temoinStatus, std::nullopt, &SharedSession::temoinStatusChanged);
    assign(m_lastTemoin, std::nullopt, &SharedSession::lastTemoinChanged);
    assign(m_state, State::failed(text), &SharedSession::stateChanged);
}

} // namespace lisorel
