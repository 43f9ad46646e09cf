// The session's side of the video call and of the témoin: the member's flags
// told to the relay, call signalling between pages, one témoin holder at a time.
#include "session/sessioncall.h"

#include "session/callpage.h"
#include "session/sessionconnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace lisorel {

namespace {
const QString kTemoinShared = QStringLiteral("✓ Témoin envoyé, lien donné à tous.");
const QString kTemoinSharedLater = QStringLiteral("✓ Témoin envoyé (lien à partager à la reconnexion)");
} // namespace

SessionCall::SessionCall(Services services, SessionConnection& connection, QObject* parent)
    : QObject(parent), m_services(services), m_connection(connection)
{
    // Written straight to the field, so no signal is emitted; the témoin flag itself stays off
    // until a window offers to host the call.
    m_temoinWanted = m_services.defaults.boolean(temoinWantedKey, false);
    QObject::connect(&m_connection, &SessionConnection::stateChanged, this, &SessionCall::openCallForTemoin);
    QObject::connect(&m_connection, &SessionConnection::rtcReceived, this, &SessionCall::handleRtc);
    QObject::connect(&m_connection, &SessionConnection::roomLeft, this, &SessionCall::forgetRoom);
}

SessionCall::CallPageRegistration SessionCall::registerCallPage()
{
    // Counting starts at 1, which leaves 0 to mean "no page". A new page takes over at once,
    // without waiting for the former one to let go.
    m_callPage = ++m_lastCallPage;
    return CallPageRegistration(this, m_callPage);
}

void SessionCall::releaseRegistration(quint64 id)
{
    // A replaced page may let go late: once page 2 has registered, releasing 1 must leave 2 in
    // place.
    if (m_callPage == id)
        m_callPage = 0;
}

// Runs on roomLeft, when the connection has already dropped its transport, so the fields change
// here without telling the relay. A held témoin link is kept on purpose of its room check:
// announceHeldTemoin compares the room before giving it out.
void SessionCall::forgetRoom()
{
    assign(m_inCall, false, &SessionCall::inCallChanged);
    setCallPanelOpen(false);
    // The témoin's news belonged to that séance.
    setTemoinStatus(std::nullopt);
    setLastTemoin(std::nullopt);
}

void SessionCall::tellFlags()
{
    m_connection.send(SessionMessage{.type = QStringLiteral("status"), .call = m_inCall});
    sendTemoinStatus(m_temoinOn);
}

// The relay is told on each call while connected, even when the value did not change; only the
// signal depends on a change.
void SessionCall::setInCall(bool on)
{
    assign(m_inCall, on, &SessionCall::inCallChanged);
    // A page out of the call films nothing more: its témoin ended with it.
    if (!on)
        m_temoinPositions.cancel();
    if (m_connection.isConnected())
        m_connection.send(SessionMessage{.type = QStringLiteral("status"), .call = on});
}

bool SessionCall::refuseTemoinIfTaken(bool on)
{
    // Switching off is not refused, and without a connection no other holder is looked for.
    if (!on || !m_connection.isConnected())
        return false;
    // A holder with an empty name still counts: the optional is set, and temoinTakenText then
    // writes "Quelqu'un".
    const auto holder = temoinHolder();
    if (!holder)
        return false;
    temoinRefused(holder);
    return true;
}

void SessionCall::setTemoinOn(bool on)
{
    if (refuseTemoinIfTaken(on))
        return;
    assign(m_temoinOn, on, &SessionCall::temoinOnChanged);
    // Only a successful switch-on clears the refusal. Switching off must keep it, because
    // temoinRefused comes back through here with `false` after setting its text.
    if (on && m_temoinRefusal) {
        assign(m_temoinRefusal, std::nullopt, &SessionCall::temoinRefusalChanged);
        assign(m_temoinStatus, std::nullopt, &SessionCall::temoinStatusChanged);
    }
    if (m_connection.isConnected())
        sendTemoinStatus(on);
}

void SessionCall::sendTemoinStatus(bool on) { m_connection.sendStatus(QJsonObject{{QStringLiteral("temoin"), on}}); }

bool SessionCall::setTemoinWanted(bool wanted)
{
    if (refuseTemoinIfTaken(wanted))
        return false;
    followTemoinWish(wanted);
    return true;
}

void SessionCall::followTemoinWish(bool wanted)
{
    m_services.defaults.setValue(temoinWantedKey, wanted);
    assign(m_temoinWanted, wanted, &SessionCall::temoinWantedChanged);
    // The call page films the témoin: without a window to host it the flag stays as it is.
    if (!m_callWindow)
        return;
    // The flag goes first, so the relay has been told of it before the panel opens.
    setTemoinOn(wanted);
    if (wanted && m_connection.isConnected())
        setCallPanelOpen(true);
}

// Runs on every state change of the connection, hence the full set of conditions; a panel already
// open is left alone.
void SessionCall::openCallForTemoin()
{
    if (m_callWindow && m_connection.isConnected() && m_temoinWanted && !m_callPanelOpen)
        setCallPanelOpen(true);
}

void SessionCall::offerCallWindow(const QUuid& window)
{
    // A window shown again keeps its place in the order, so it does not take the call from the one
    // hosting it.
    if (!m_callWindows.contains(window))
        m_callWindows.append(window);
    updateCallWindow();
    // The session starts from the user's wish.
    setTemoinOn(m_temoinWanted);
}

void SessionCall::withdrawCallWindow(const QUuid& window)
{
    m_callWindows.removeAll(window);
    updateCallWindow();
}

void SessionCall::updateCallWindow()
{
    // With A then B offered, A hosts; when A withdraws B takes over, and when B withdraws too the
    // value is empty.
    assign(m_callWindow, m_callWindows.isEmpty() ? std::nullopt : std::optional<QUuid>(m_callWindows.first()),
           &SessionCall::callWindowChanged);
}

void SessionCall::temoinRefused(const std::optional<QString>& name)
{
    // Set directly rather than through setTemoinOn. followTemoinWish below does call
    // setTemoinOn(false) when a window hosts the call, which tells the relay; as switching off is
    // not refused, this cannot loop back here.
    assign(m_temoinOn, false, &SessionCall::temoinOnChanged);
    const QString text = temoinTakenText(name);
    assign(m_temoinRefusal, text, &SessionCall::temoinRefusalChanged);
    assign(m_temoinStatus, text, &SessionCall::temoinStatusChanged);
    followTemoinWish(false);
    // Emitted apart from the property signals, which stay silent when the same text is set again.
    emit temoinTaken(text);
}

QString SessionCall::temoinTakenText(const std::optional<QString>& name)
{
    const QString who = name && !name->isEmpty() ? *name : QStringLiteral("Quelqu'un");
    return QStringLiteral("🎞 ") + who + QStringLiteral(" filme déjà le témoin : une seule personne à la fois.");
}

std::optional<QString> SessionCall::temoinHolder() const
{
    for (const SessionMember& member : m_connection.members()) {
        // This member's own entry is skipped, or their own flag would refuse them; a flag the
        // relay left out counts as off.
        if (member.id != m_connection.myID() && member.temoin.value_or(false))
            return member.name;
    }
    return std::nullopt;
}

void SessionCall::sendRtc(const QString& to, const QString& payload)
{
    const QJsonDocument data = QJsonDocument::fromJson(payload.toUtf8());
    // Text that does not parse as JSON is dropped without an answer.
    if (data.isNull())
        return;
    const QJsonValue value = data.isObject() ? QJsonValue(data.object()) : QJsonValue(data.array());
    m_connection.sendDictionary(QStringLiteral("rtc"),
                                QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("data"), value}});
}

void SessionCall::noteCallIssue(const QString& peer, const QString& text)
{
    const QString key = peer + QLatin1Char('|') + text;
    const QDateTime at = m_services.clock.now();
    const auto last = m_callIssuesNoted.constFind(key);
    // Timed from the last one sent, since held-back repeats do not move the stored time: sent at 0
    // s, the same text is dropped at 59 s and sent again at 60 s.
    if (last != m_callIssuesNoted.constEnd() && last->msecsTo(at) < kCallIssueInterval * 1000)
        return;
    // The relay picks the peer ids, so the keys could grow without end: only
    // those that still hold something back are kept.
    m_callIssuesNoted.removeIf([&](const auto& entry) { return entry.value().msecsTo(at) >= kCallIssueInterval * 1000; });
    m_callIssuesNoted.insert(key, at);
    sendRtc(peer, callDiagPayload(text));
}

void SessionCall::temoinUploaded(const QString& token, const std::optional<QString>& owner,
                                 const std::optional<QDateTime>& expiry)
{
    if (!isValidTemoinToken(token))
        return;
    assign(m_lastTemoin, TemoinLink{temoinPageURL(token), m_connection.displayName(), m_services.clock.now()},
           &SessionCall::lastTemoinChanged);
    // Emitted whether or not the room can be told, so the local entry does not wait for the relay.
    emit temoinAvailable(token, owner, expiry, m_connection.displayName());
    // "Given to all" only once the link really went out; else at the next "joined".
    // While the next témoin is filmed, the status says so.
    const bool announced = announceTemoin(token);
    // One link is held at most: a later upload replaces it, or clears it when announced.
    if (announced)
        m_heldTemoin.reset();
    else
        m_heldTemoin = std::pair(token, m_connection.roomCode());
    if (!temoinFilmed())
        setTemoinStatus(announced ? kTemoinShared : kTemoinSharedLater);
}

void SessionCall::announceHeldTemoin()
{
    if (!m_heldTemoin)
        return;
    // The hold is emptied before the checks, so there is a single try: a link filmed in room A is
    // dropped when the next room joined is B.
    const auto [token, room] = *std::exchange(m_heldTemoin, std::nullopt);
    // Another room's members never get the link.
    if (room == m_connection.roomCode() && announceTemoin(token))
        setTemoinStatus(kTemoinShared);
}

bool SessionCall::announceTemoin(const QString& token)
{
    // send() returns true as soon as a transport exists, even before "joined"; the connection test
    // is what makes true mean the room was reachable.
    return m_connection.isConnected()
        && m_connection.send(SessionMessage{.type = QStringLiteral("temoin"), .temoin = token});
}

bool SessionCall::startTemoin(const QString& title, const QString& person, const QString& text,
                              std::function<qint64()> position)
{
    if (!m_inCall || !hasCallPage())
        return false;
    // One témoin is filmed at a time: the one still filmed ends here.
    if (m_temoinPositions.isActive())
        stopTemoin();
    QStringList others;
    for (const SessionMember& member : m_connection.members()) {
        if (member.id != m_connection.myID())
            others.append(member.name);
    }
    // The start message goes out before the timer exists, so the page hears of the témoin before
    // its first position.
    emit messageForCallPage(temoinStartMessage(title, person, others, text));
    setTemoinStatus(QStringLiteral("● Témoin en cours"));
    // The page is looked up on every tick, so that a page that replaced the
    // first gets the following positions.
    auto post = [self = QPointer<SessionCall>(this), position = std::move(position)] {
        // The timer's copy may outlive this object, hence the guarded pointer; calling an empty
        // `position` would throw.
        if (self && self->hasCallPage() && position)
            emit self->messageForCallPage(temoinPosMessage(position()));
    };
    m_temoinPositions = m_services.scheduler.repeating(1.0, post);
    // The first position goes at once, the next ones after 1 s, 2 s and so on.
    post();
    return true;
}

void SessionCall::stopTemoin()
{
    // Cancelled before the page is told, so temoinFilmed() is already false if the page reports an
    // upload in reply.
    m_temoinPositions.cancel();
    if (hasCallPage())
        emit messageForCallPage(callPageMessage(QStringLiteral("temoinStop")));
}

QList<SessionMember> SessionCall::othersInCall() const
{
    QList<SessionMember> others;
    for (const SessionMember& member : m_connection.members()) {
        if (member.id != m_connection.myID() && member.call.value_or(false))
            others.append(member);
    }
    return others;
}

bool SessionCall::temoinInProgress() const
{
    // Unlike temoinHolder, this looks at the whole member list, this member included.
    return m_temoinOn
        || std::any_of(m_connection.members().begin(), m_connection.members().end(),
                       [](const SessionMember& member) { return member.temoin.value_or(false); });
}

QString SessionCall::temoinPageURL(const QString& token) const
{
    QUrl page = m_connection.webServer();
    page.setPath(QStringLiteral("/temoin.html"));
    // The token goes in the fragment, as in "/temoin.html#abc", which browsers do not send to the
    // web server with the request.
    return page.toString() + QLatin1Char('#') + token;
}

void SessionCall::handleRtc(const QString& from, const QJsonValue& data)
{
    if (hasCallPage()) {
        // takeRtcFrame lets only objects and arrays through, so whatever is not an object here is
        // an array.
        const QJsonDocument payload = data.isObject() ? QJsonDocument(data.toObject()) : QJsonDocument(data.toArray());
        emit rtcReceived(from, QString::fromUtf8(payload.toJson(QJsonDocument::Compact)));
        return;
    }
    // A diagnostic is never answered, so two pages without a call never ping-pong.
    if (data.isObject() && data.toObject().contains(QLatin1String("diag")))
        return;
    // Goes through the once-a-minute limit: ten frames from one peer within a minute get one
    // answer.
    noteCallIssue(from, callLossText(CallLoss::NoPage));
}

void SessionCall::handleTemoin(const SessionMessage& message)
{
    // The order matters: an invalid id is dropped before take(), so it does not use up the
    // sender's budget.
    if (!message.temoin || !isValidTemoinToken(*message.temoin)
        || !m_temoinBudget.take(message.from.value_or(QString()), m_services.clock.mediaTime()))
        return;
    // A new room starts at 0. The reference points into the hash, so it is last used before the
    // signals below, whose handlers could change the hash.
    int& fromRoom = m_temoinsByRoom[m_connection.roomCode().value_or(QString())];
    // At 99 the message is accepted and the count becomes 100; the next one is dropped. Leaving
    // the room does not reset the count.
    if (fromRoom >= kTemoinsPerRoom)
        return;
    ++fromRoom;
    const QString token = *message.temoin;
    const QString name = m_connection.memberName(message.from).value_or(QString());
    assign(m_lastTemoin, TemoinLink{temoinPageURL(token), name, m_services.clock.now()},
           &SessionCall::lastTemoinChanged);
    emit temoinAvailable(token, std::nullopt, std::nullopt, name);
}

} // namespace lisorel
