// The session's side of the video call and of the témoin: the member's flags
// told to the relay, call signalling between pages, one témoin holder at a time.
#include "session/sharedsession.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lisorel {

namespace {
const QString kTemoinSettingKey = QStringLiteral("call.temoin");
} // namespace

void SharedSession::setInCall(bool on)
{
    assign(m_inCall, on, &SharedSession::inCallChanged);
    if (isConnected())
        send(SessionMessage{.type = QStringLiteral("status"), .call = on});
}

void SharedSession::setTemoinOn(bool on)
{
    if (on && isConnected()) {
        if (const auto holder = temoinHolder()) {
            temoinRefused(holder);
            return;
        }
    }
    assign(m_temoinOn, on, &SharedSession::temoinOnChanged);
    if (on && m_temoinRefusal) {
        assign(m_temoinRefusal, std::nullopt, &SharedSession::temoinRefusalChanged);
        assign(m_temoinStatus, std::nullopt, &SharedSession::temoinStatusChanged);
    }
    if (isConnected())
        sendTemoinStatus(on);
}

void SharedSession::sendTemoinStatus(bool on) { sendStatus(QJsonObject{{QStringLiteral("temoin"), on}}); }

void SharedSession::temoinRefused(const std::optional<QString>& name)
{
    assign(m_temoinOn, false, &SharedSession::temoinOnChanged);
    const QString who = name && !name->isEmpty() ? *name : QStringLiteral("Quelqu'un");
    const QString text =
        QStringLiteral("🎞 ") + who + QStringLiteral(" filme déjà le témoin : une seule personne à la fois.");
    assign(m_temoinRefusal, text, &SharedSession::temoinRefusalChanged);
    assign(m_temoinStatus, text, &SharedSession::temoinStatusChanged);
    // Written in a later turn, so that views bound to the setting see both texts
    // set before the switch turns off.
    m_temoinSettingWrite.schedule(m_services.scheduler, 0,
                                  [this] { m_services.defaults.setValue(kTemoinSettingKey, false); });
}

std::optional<QString> SharedSession::temoinHolder() const
{
    for (const SessionMember& member : m_members) {
        if (member.id != m_myID && member.temoin.value_or(false))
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
    sendDictionary(QStringLiteral("rtc"), QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("data"), value}});
}

void SharedSession::noteCallIssue(const QString& peer, const QString& text)
{
    const QString key = peer + QLatin1Char('|') + text;
    const QDateTime at = m_services.clock.now();
    const auto last = m_callIssuesNoted.constFind(key);
    if (last != m_callIssuesNoted.constEnd() && last->msecsTo(at) < kCallIssueInterval * 1000)
        return;
    m_callIssuesNoted.insert(key, at);
    const QJsonObject diag{{QStringLiteral("diag"), QJsonObject{{QStringLiteral("state"), text}}}};
    sendRtc(peer, QString::fromUtf8(QJsonDocument(diag).toJson(QJsonDocument::Compact)));
}

} // namespace lisorel
