// The session's side of the video call and of the témoin: the member's flags
// told to the relay, call signalling between pages, one témoin holder at a time.
#include "session/sharedsession.h"

#include "session/callpage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace lisorel {

namespace {
const QString kTemoinShared = QStringLiteral("✓ Témoin envoyé, lien donné à tous.");
const QString kTemoinSharedLater = QStringLiteral("✓ Témoin envoyé (lien à partager à la reconnexion)");
} // namespace

void SharedSession::setInCall(bool on)
{
    assign(m_inCall, on, &SharedSession::inCallChanged);
    // A page out of the call films nothing more: its témoin ended with it.
    if (!on)
        m_temoinPositions.cancel();
    if (isConnected())
        send(SessionMessage{.type = QStringLiteral("status"), .call = on});
}

bool SharedSession::refuseTemoinIfTaken(bool on)
{
    if (!on || !isConnected())
        return false;
    const auto holder = temoinHolder();
    if (!holder)
        return false;
    temoinRefused(holder);
    return true;
}

void SharedSession::setTemoinOn(bool on)
{
    if (refuseTemoinIfTaken(on))
        return;
    assign(m_temoinOn, on, &SharedSession::temoinOnChanged);
    if (on && m_temoinRefusal) {
        assign(m_temoinRefusal, std::nullopt, &SharedSession::temoinRefusalChanged);
        assign(m_temoinStatus, std::nullopt, &SharedSession::temoinStatusChanged);
    }
    if (isConnected())
        sendTemoinStatus(on);
}

void SharedSession::sendTemoinStatus(bool on) { sendStatus(QJsonObject{{QStringLiteral("temoin"), on}}); }

bool SharedSession::setTemoinWanted(bool wanted)
{
    if (refuseTemoinIfTaken(wanted))
        return false;
    followTemoinWish(wanted);
    return true;
}

void SharedSession::followTemoinWish(bool wanted)
{
    m_services.defaults.setValue(temoinWantedKey, wanted);
    assign(m_temoinWanted, wanted, &SharedSession::temoinWantedChanged);
    // The call page films the témoin: without a window to host it the flag stays as it is.
    if (!m_callWindow)
        return;
    setTemoinOn(wanted);
    if (wanted && isConnected())
        setCallPanelOpen(true);
}

void SharedSession::openCallForTemoin()
{
    if (m_callWindow && isConnected() && m_temoinWanted && !m_callPanelOpen)
        setCallPanelOpen(true);
}

void SharedSession::offerCallWindow(const QUuid& window)
{
    if (!m_callWindows.contains(window))
        m_callWindows.append(window);
    updateCallWindow();
    // The session starts from the user's wish.
    setTemoinOn(m_temoinWanted);
}

void SharedSession::withdrawCallWindow(const QUuid& window)
{
    m_callWindows.removeAll(window);
    updateCallWindow();
}

void SharedSession::updateCallWindow()
{
    assign(m_callWindow, m_callWindows.isEmpty() ? std::nullopt : std::optional<QUuid>(m_callWindows.first()),
           &SharedSession::callWindowChanged);
}

void SharedSession::temoinRefused(const std::optional<QString>& name)
{
    assign(m_temoinOn, false, &SharedSession::temoinOnChanged);
    const QString text = temoinTakenText(name);
    assign(m_temoinRefusal, text, &SharedSession::temoinRefusalChanged);
    assign(m_temoinStatus, text, &SharedSession::temoinStatusChanged);
    followTemoinWish(false);
    emit temoinTaken(text);
}

QString SharedSession::temoinTakenText(const std::optional<QString>& name)
{
    const QString who = name && !name->isEmpty() ? *name : QStringLiteral("Quelqu'un");
    return QStringLiteral("🎞 ") + who + QStringLiteral(" filme déjà le témoin : une seule personne à la fois.");
}

std::optional<QString> SharedSession::temoinHolder() const
{
    for (const SessionMember& member : members()) {
        if (member.id != myID() && member.temoin.value_or(false))
            return member.name;
    }
    return std::nullopt;
}

void SharedSession::sendRtc(const QString& to, const QString& payload)
{
    const QJsonDocument data = QJsonDocument::fromJson(payload.toUtf8());
    if (data.isNull())
        return;
    const QJsonValue value = data.isObject() ? QJsonValue(data.object()) : QJsonValue(data.array());
    m_connection.sendDictionary(QStringLiteral("rtc"), QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("data"), value}});
}

void SharedSession::noteCallIssue(const QString& peer, const QString& text)
{
    const QString key = peer + QLatin1Char('|') + text;
    const QDateTime at = m_services.clock.now();
    const auto last = m_callIssuesNoted.constFind(key);
    if (last != m_callIssuesNoted.constEnd() && last->msecsTo(at) < kCallIssueInterval * 1000)
        return;
    // The relay picks the peer ids, so the keys could grow without end: only
    // those that still hold something back are kept.
    m_callIssuesNoted.removeIf([&](const auto& entry) { return entry.value().msecsTo(at) >= kCallIssueInterval * 1000; });
    m_callIssuesNoted.insert(key, at);
    sendRtc(peer, callDiagPayload(text));
}

void SharedSession::setTemoinStatus(const std::optional<QString>& status)
{
    assign(m_temoinStatus, status, &SharedSession::temoinStatusChanged);
}

void SharedSession::temoinUploaded(const QString& token, const std::optional<QString>& owner,
                                   const std::optional<QDateTime>& expiry)
{
    if (!isValidTemoinToken(token))
        return;
    assign(m_lastTemoin, TemoinLink{temoinPageURL(token), displayName(), m_services.clock.now()},
           &SharedSession::lastTemoinChanged);
    emit temoinAvailable(token, owner, expiry, displayName());
    // "Given to all" only once the link really went out; else at the next "joined".
    // While the next témoin is filmed, the status says so.
    const bool announced = announceTemoin(token);
    if (announced)
        m_heldTemoin.reset();
    else
        m_heldTemoin = std::pair(token, roomCode());
    if (!temoinFilmed())
        setTemoinStatus(announced ? kTemoinShared : kTemoinSharedLater);
}

void SharedSession::announceHeldTemoin()
{
    if (!m_heldTemoin)
        return;
    const auto [token, room] = *std::exchange(m_heldTemoin, std::nullopt);
    // Another room's members never get the link.
    if (room == roomCode() && announceTemoin(token))
        setTemoinStatus(kTemoinShared);
}

bool SharedSession::announceTemoin(const QString& token)
{
    return isConnected() && m_connection.send(SessionMessage{.type = QStringLiteral("temoin"), .temoin = token});
}

bool SharedSession::startTemoin(const QString& title, const QString& person, const QString& text,
                                std::function<qint64()> position)
{
    if (!m_inCall || !hasCallPage())
        return false;
    // One témoin is filmed at a time: the one still filmed ends here.
    if (m_temoinPositions.isActive())
        stopTemoin();
    QStringList others;
    for (const SessionMember& member : members()) {
        if (member.id != myID())
            others.append(member.name);
    }
    emit messageForCallPage(temoinStartMessage(title, person, others, text));
    setTemoinStatus(QStringLiteral("● Témoin en cours"));
    // The page is looked up on every tick, so that a page that replaced the
    // first gets the following positions.
    auto post = [self = QPointer<SharedSession>(this), position = std::move(position)] {
        if (self && self->hasCallPage() && position)
            emit self->messageForCallPage(temoinPosMessage(position()));
    };
    m_temoinPositions = m_services.scheduler.repeating(1.0, post);
    post();
    return true;
}

void SharedSession::stopTemoin()
{
    m_temoinPositions.cancel();
    if (hasCallPage())
        emit messageForCallPage(callPageMessage(QStringLiteral("temoinStop")));
}

QList<SessionMember> SharedSession::othersInCall() const
{
    QList<SessionMember> others;
    for (const SessionMember& member : members()) {
        if (member.id != myID() && member.call.value_or(false))
            others.append(member);
    }
    return others;
}

bool SharedSession::temoinInProgress() const
{
    return m_temoinOn || std::any_of(members().begin(), members().end(), [](const SessionMember& member) {
               return member.temoin.value_or(false);
           });
}

} // namespace lisorel
