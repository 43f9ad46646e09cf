// The recording for all: one member prepares every computer of the room, starts
// them together once all are ready, and any member stops them all.
#include "session/sharedsession.h"

#include "base/textformat.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lisorel {

// Starting only opens a preparation; the "start" frame is sent by handleRecordReply once nobody is
// left to wait for. Stopping needs no preparation, so any connected member can do it.
void SharedSession::requestRecordAll(bool start, int countdown)
{
    if (!isConnected())
        return;
    if (!start) {
        // Forgetting the preparation first keeps a late "ready" from starting a recording after
        // the stop.
        clearPrep();
        send(SessionMessage{.type = QStringLiteral("record"), .action = QStringLiteral("stop")});
        return;
    }
    // A second request replaces the first. Its new id makes late answers to the old one fail the
    // check in handleRecordReply.
    clearPrep();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    // This computer must answer as well. Being a set, it holds the id once even if the member list
    // also contains it.
    QSet<QString> waiting{myID()};
    for (const SessionMember& member : members())
        waiting.insert(member.id);
    // State and timer are in place before the frame leaves, so even the quickest answer finds its
    // preparation.
    m_prepState = PrepState{id, waiting, countdown};
    m_prepTimeout.schedule(m_services.scheduler, kRecordPrepareTimeout, [this, id] { prepTimedOut(id); });
    sendRecord(QJsonObject{{QStringLiteral("action"), QStringLiteral("prepare")}, {QStringLiteral("prep"), id}});
}

void SharedSession::prepTimedOut(const QString& id)
{
    // Ignores a timeout whose preparation has ended or been replaced.
    if (!m_prepState || m_prepState->id != id)
        return;
    QSet<QString> others = m_prepState->waiting;
    // This member is not named to the others; if it alone failed to answer, the list is empty and
    // "quelqu'un" is used.
    others.remove(myID());
    const QStringList names = namesOf(others);
    clearPrep();
    sendRecord(QJsonObject{
        {QStringLiteral("action"), QStringLiteral("cancel")},
        {QStringLiteral("message"), QStringLiteral("pas de réponse ")
                                        + ofName(names.isEmpty() ? QStringLiteral("quelqu'un") : names.join(QStringLiteral(", ")))
                                        + QStringLiteral(" (autorisation caméra et micro ?)")}});
}

void SharedSession::replyPrepare(const QString& prep, bool ok, const QString& message)
{
    QJsonObject fields{{QStringLiteral("action"), ok ? QStringLiteral("ready") : QStringLiteral("refused")},
                       {QStringLiteral("prep"), prep}};
    if (!ok) {
        // Cut between characters as the user sees them, never inside one.
        QString cut = message;
        // size() counts UTF-16 units while the loop counts visible characters, so this test only
        // finds candidates. A text full of emoji can exceed the limit here and still be kept
        // whole.
        if (cut.size() > kRefusalMessageLimit) {
            QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, message);
            int count = 0;
            qsizetype end = 0;
            while (count < kRefusalMessageLimit && boundaries.toNextBoundary() != -1) {
                end = boundaries.position();
                ++count;
            }
            cut = message.left(end);
        }
        fields.insert(QStringLiteral("message"), cut);
    }
    sendRecord(fields);
}

void SharedSession::sendRecord(QJsonObject fields)
{
    if (isConnected())
        m_connection.sendDictionary(QStringLiteral("record"), fields);
}

void SharedSession::handleRecordReply(const SessionMessage& message)
{
    // Only answers to the current preparation count, and only with a sender to tick off.
    if (!m_prepState || !message.prep || *message.prep != m_prepState->id || !message.from)
        return;
    // One refusal cancels the recording for the whole room, however many are ready.
    if (message.action == QLatin1String("refused")) {
        const QString name = memberName(message.from).value_or(QStringLiteral("Quelqu'un"));
        clearPrep();
        sendRecord(QJsonObject{
            {QStringLiteral("action"), QStringLiteral("cancel")},
            {QStringLiteral("message"),
             name + QStringLiteral(" : ") + message.message.value_or(QStringLiteral("caméra ou micro refusés"))}});
        return;
    }
    // Members who left no longer hold the preparation back.
    QSet<QString> remaining;
    // With A, B and C awaited, an answer from A after C has left leaves only B.
    for (const QString& id : std::as_const(m_prepState->waiting)) {
        if (id == *message.from)
            continue;
        if (std::any_of(members().cbegin(), members().cend(), [&](const SessionMember& m) { return m.id == id; }))
            remaining.insert(id);
    }
    if (remaining.isEmpty()) {
        // Copied out first, because clearPrep destroys the state that holds it.
        const int countdown = m_prepState->countdown;
        clearPrep();
        send(SessionMessage{.type = QStringLiteral("record"), .action = QStringLiteral("start"), .countdown = countdown});
        return;
    }
    // The full set is stored before this member is removed, so its own answer is still awaited
    // though it is not shown.
    m_prepState->waiting = remaining;
    remaining.remove(myID());
    emit recordWaiting(namesOf(remaining));
}

// Timer and state go together, so no timer outlives its preparation.
void SharedSession::clearPrep()
{
    m_prepTimeout.cancel();
    m_prepState.reset();
}

QStringList SharedSession::namesOf(const QSet<QString>& ids) const
{
    QStringList names;
    for (const QString& id : ids)
        names.append(memberName(id).value_or(QStringLiteral("?")));
    names.sort(); // a set has no order; sorted names read the same every time
    return names;
}

} // namespace lisorel
