#include "session/callbridge.h"

#include "session/sharedsession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace lisorel {

CallBridge::CallBridge(Services services, SharedSession& session, Post post, QObject* parent)
    : QObject(parent), m_services(services), m_session(session), m_post(std::move(post)),
      m_newestState(stateText(session))
{
    attachToSession();
    // Only the page the session talks to takes the relay's signalling and the
    // session's messages; a bridge another one replaced hears nothing more.
    connect(&m_session, &SharedSession::rtcReceived, this, [this](const QString& from, const QString& data) {
        if (m_page.isSessionPage())
            deliverRtc(from, data);
    });
    connect(&m_session, &SharedSession::messageForCallPage, this, [this](const QString& text) {
        if (m_page.isSessionPage())
            postToPage(text);
    });
    // Every field the state message holds: a change posts the new text once the
    // page is ready.
    for (auto changed : {&SharedSession::myIDChanged, &SharedSession::iceServersChanged,
                         &SharedSession::membersChanged, &SharedSession::stateChanged,
                         &SharedSession::roomCodeChanged})
        connect(&m_session, changed, this, &CallBridge::updateState);
}

CallBridge::~CallBridge()
{
    if (!m_dismantled)
        dismantle();
}

QString CallBridge::stateText(const SharedSession& session)
{
    const auto kind = session.state().kind;
    using Kind = SharedSession::State::Kind;
    return callStateMessage(CallRoom{
        .myID = session.myID(),
        .iceServers = session.iceServers(),
        .connected = kind == Kind::Connected,
        .active = session.roomCode().has_value() || kind == Kind::Connecting,
        .members = session.members(),
    });
}

void CallBridge::attachToSession() { m_page = m_session.registerCallPage(); }

void CallBridge::updateState()
{
    if (m_dismantled)
        return;
    m_newestState = stateText(m_session);
    if (!m_ready || m_lastState == m_newestState)
        return;
    m_lastState = m_newestState;
    m_post(m_newestState, {});
}

QString CallBridge::temoinLostText()
{
    return QStringLiteral("⚠︎ Témoin : l'appel s'est fermé avant la fin de l'envoi, le témoin est perdu.");
}

void CallBridge::postToPage(const QString& text)
{
    if (m_dismantled)
        return;
    const QJsonValue type = QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("type"));
    if (type != QLatin1String("temoinStart")) {
        m_post(text, {});
        return;
    }
    // The page reports each témoin it was told to film once, sent or failed.
    ++m_temoinsUnderWay;
    QPointer<CallBridge> self(this);
    m_post(text, [self](bool failed) {
        // A page taken down or reloaded meanwhile had its témoins told lost already.
        if (!failed || !self || self->m_temoinsUnderWay == 0)
            return;
        self->m_session.setTemoinStatus(QStringLiteral("⚠︎ Témoin : la page d'appel n'a pas pu filmer."));
        self->temoinEnded();
    });
}

void CallBridge::receive(const QString& json)
{
    const auto message = readCallPageMessage(json);
    // A page taken down is heard only about its témoins.
    if (!message || (m_dismantled && message->type != QLatin1String("temoin")))
        return;
    // A later turn, so that what the session does with a message (closing the
    // panel that holds this page, say) never runs inside the page's own call.
    std::erase_if(m_queued, [](const Timer& timer) { return !timer.isActive(); });
    m_queued.push_back(m_services.scheduler.singleShot(0, [this, m = *message] { handle(m); }));
}

void CallBridge::handle(const CallPageMessage& message)
{
    const QString& type = message.type;
    if (type == QLatin1String("temoin")) {
        handleTemoin(message);
        return;
    }
    if (m_dismantled)
        return;
    if (type == QLatin1String("ready")) {
        // A page loaded again lost what the previous one was filming or sending.
        abandonTemoins();
        m_ready = true;
        attachToSession();
        // A reloaded page gets the room as it is now, not as it was at the first load.
        m_lastState = m_newestState;
        m_post(m_newestState, {});
        m_post(callPageMessage(QStringLiteral("join")), {});
    } else if (type == QLatin1String("rtc")) {
        if (message.to && message.data)
            m_session.sendRtc(*message.to, *message.data);
    } else if (type == QLatin1String("inCall")) {
        m_session.setInCall(message.on.value_or(false));
        if (message.on == false) {
            m_session.setCallPanelOpen(false);
            // The page could open neither a camera nor a microphone: its panel
            // closes with the page's notice, so the reader is told here.
            if (message.state == QLatin1String("noMedia"))
                m_session.showNotice(kNoMediaNotice);
        }
    }
}

void CallBridge::handleTemoin(const CallPageMessage& message)
{
    if (message.state == QLatin1String("ready")) {
        if (!message.id)
            return;
        m_session.temoinUploaded(*message.id, message.owner, message.expiresAt);
        temoinEnded();
    } else if (message.state == QLatin1String("sending")) {
        // The end of an earlier témoin, while the next one is filmed.
        if (!m_session.temoinFilmed())
            m_session.setTemoinStatus(QStringLiteral("Témoin : fin de l'envoi…"));
    } else if (message.state == QLatin1String("error")) {
        m_session.setTemoinStatus(QStringLiteral("⚠︎ Témoin : ") + message.message.value_or(QStringLiteral("échec")));
        temoinEnded();
    }
}

void CallBridge::temoinEnded()
{
    if (m_temoinsUnderWay == 0)
        return;
    if (--m_temoinsUnderWay == 0)
        emit temoinsSettled();
}

void CallBridge::abandonTemoins()
{
    if (m_temoinsUnderWay == 0)
        return;
    m_temoinsUnderWay = 0;
    m_session.setTemoinStatus(temoinLostText());
    emit temoinsSettled();
}

void CallBridge::deliverRtc(const QString& from, const QString& data)
{
    if (m_dismantled)
        return;
    QPointer<CallBridge> self(this);
    m_post(callRtcMessage(from, data), [self, from](bool failed) {
        if (failed && self)
            self->m_session.noteCallIssue(from, callLossText(CallLoss::PageFailed));
    });
}

void CallBridge::dismantle()
{
    if (m_dismantled)
        return;
    m_dismantled = true;
    m_post(callPageMessage(QStringLiteral("leave")), {});
    if (!m_page.isSessionPage())
        return;
    m_page.release();
    m_session.setInCall(false);
}

} // namespace lisorel
