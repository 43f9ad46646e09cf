// The shared script: what this computer offers, what the room holds, when the
// local text is pushed and what is done with a received one.
#include "session/sharedsession.h"

namespace lisorel {

namespace {
// An empty text counts as absent in a received script.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}
} // namespace

void SharedSession::setLocalScript(const QString& text, const std::optional<QString>& title,
                                   const std::optional<QString>& doc, const std::optional<QString>& rtf, bool isEdit)
{
    const SharedScript candidate{.text = text, .hash = scriptHash(text), .title = title, .doc = doc, .rtf = rtf};
    // An announcement of what is already announced changes nothing; the title
    // alone does not count.
    if (!isEdit && m_localScript && m_localScript->hash == candidate.hash && m_localScript->doc == candidate.doc
        && m_localScript->rtf == candidate.rtf)
        return;
    const bool textChanged = !m_localScript || m_localScript->hash != candidate.hash;
    if (assignProperty(m_localScript, std::optional(candidate)))
        emit localScriptChanged();
    if (textChanged)
        m_arbiter.reset();
    if (isConnected() && shouldPushLocalScript(candidate, isEdit))
        shareScript(candidate);
}

bool SharedSession::shouldPushLocalScript(const SharedScript& script, bool isEdit) const
{
    if (!m_roomScript)
        return true;
    if (script.hash == m_roomScript->hash && (!isEdit || !script.rtf || (m_roomScript->rtf && *script.rtf == *m_roomScript->rtf)))
        return false; // the room has that text, and no new formatting comes with it
    if (m_roomScript->from && *m_roomScript->from == myID())
        return true;
    return isEdit && script.doc && m_roomScript->doc && *script.doc == *m_roomScript->doc;
}

void SharedSession::shareScript(SharedScript script)
{
    script.from = myID();
    const SessionMessage message{.type = QStringLiteral("script"), .text = script.text, .hash = script.hash,
                                 .title = script.title, .doc = script.doc, .rtf = script.rtf};
    const QString encoded = encodeMessage(message);
    // A frame the others' transports would refuse would cut them off, and again
    // at each reconnection: such a text is not shared at all.
    if (encoded.size() > kMaxScriptMessageBytes || encoded.toUtf8().size() > kMaxScriptMessageBytes) {
        showNotice(QStringLiteral("⚠︎ Texte trop long pour être partagé"));
        return;
    }
    if (!m_roomScript || m_roomScript->hash != script.hash)
        m_arbiter.reset();
    setRoomScript(script);
    m_connection.sendText(encoded);
}

void SharedSession::handleScript(const SessionMessage& message)
{
    if (!message.text || !message.hash)
        return;
    const SharedScript received{.text = *message.text, .hash = *message.hash, .title = message.title,
                                .from = message.from, .doc = nonEmpty(message.doc), .html = nonEmpty(message.html),
                                .rtf = nonEmpty(message.rtf)};
    if (!m_roomScript || m_roomScript->hash != received.hash)
        m_arbiter.reset();
    setRoomScript(received);
    if (received.from && *received.from == myID())
        return; // this member's own text, back from the relay
    if (m_localScript && m_localScript->hash == received.hash && !received.html && !received.rtf)
        return; // the same plain text, nothing new
    emit roomScriptReceived(received, memberName(received.from).value_or(QString()));
}

void SharedSession::adoptRoomScript()
{
    if (m_roomScript)
        emit roomScriptReceived(*m_roomScript, roomScriptSenderName());
}

QString SharedSession::roomScriptSenderName() const
{
    return m_roomScript ? memberName(m_roomScript->from).value_or(QString()) : QString();
}

SharedSession::ScriptMatch SharedSession::scriptMatch() const
{
    if (!m_localScript || !m_roomScript)
        return {};
    if (m_localScript->hash == m_roomScript->hash)
        return {ScriptMatch::Kind::Same, {}};
    return {ScriptMatch::Kind::Different, memberName(m_roomScript->from).value_or(QStringLiteral("l'autre"))};
}

} // namespace lisorel
