// The recording for all: its preparation, start and stop, and the reading
// screens that answer it.
#include "session/sharedrecording.h"

#include "base/textformat.h"
#include "session/sessionconnection.h"

#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace lisorel {

// Listens for roomLeft itself, so what waits here is dropped even when no one calls this class.
// `connection` is kept as a reference and must outlive it.
SharedRecording::SharedRecording(Services services, SessionConnection& connection, QObject* parent)
    : QObject(parent), m_services(services), m_connection(connection)
{
    QObject::connect(&m_connection, &SessionConnection::roomLeft, this, &SharedRecording::forgetRoom);
}

// Ids only grow and are appended, so the front of m_shownScreens is the oldest screen still shown,
// the one isAnsweringScreen picks.
SharedRecording::ScreenRegistration SharedRecording::registerScreen()
{
    m_shownScreens.push_back(++m_lastScreen);
    return ScreenRegistration(this, m_lastScreen);
}

// When the front id goes, the next oldest screen becomes the answering one with no further step.
void SharedRecording::releaseRegistration(quint64 id) { std::erase(m_shownScreens, id); }

void SharedRecording::setLocalRecording(bool recording)
{
    // Read before the assignment, which would otherwise hide whether the value really changed; a
    // repeated call sends nothing to the room.
    const bool old = m_localRecording;
    if (assignProperty(m_localRecording, recording))
        emit localRecordingChanged();
    if (recording != old && m_connection.isConnected())
        m_connection.sendStatus(QJsonObject{{QStringLiteral("rec"), recording}});
}

void SharedRecording::requestRecordAll(bool start, int countdown)
{
    if (!m_connection.isConnected())
        return;
    // A stop needs no preparation of one's own: any member may send it, and a preparation still
    // waiting here is given up first.
    if (!start) {
        clearPrep();
        m_connection.send(SessionMessage{.type = QStringLiteral("record"), .action = QStringLiteral("stop")});
        return;
    }
    // A new request replaces the one under way. Its late answers carry the old id, and
    // handleRecordReply drops them.
    clearPrep();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    // This member's own id is waited for as well, so its screen has to answer like those of the
    // others.
    QSet<QString> waiting{m_connection.myID()};
    for (const SessionMember& member : m_connection.members())
        waiting.insert(member.id);
    // The state and its timeout are in place before the message goes out, so that any answer finds
    // a preparation to match.
    m_prepState = PrepState{id, waiting, countdown};
    m_prepTimeout.schedule(m_services.scheduler, kRecordPrepareTimeout, [this, id] { prepTimedOut(id); });
    sendRecord(QJsonObject{{QStringLiteral("action"), QStringLiteral("prepare")}, {QStringLiteral("prep"), id}});
}

void SharedRecording::prepTimedOut(const QString& id)
{
    // The id ties the timeout to its own preparation: one meant for an earlier request must not
    // cancel a newer one.
    if (!m_prepState || m_prepState->id != id)
        return;
    // A copy, because clearPrep below destroys the set it comes from. Without this member's own id
    // the list can be empty, when only the local screen failed to answer; the message then says
    // "quelqu'un".
    QSet<QString> others = m_prepState->waiting;
    others.remove(m_connection.myID());
    const QStringList names = namesOf(others);
    clearPrep();
    sendRecord(
        QJsonObject{{QStringLiteral("action"), QStringLiteral("cancel")},
                    {QStringLiteral("message"),
                     QStringLiteral("pas de réponse ")
                         + ofName(names.isEmpty() ? QStringLiteral("quelqu'un") : names.join(QStringLiteral(", ")))
                         + QStringLiteral(" (autorisation caméra et micro ?)")}});
}

void SharedRecording::replyPrepare(const QString& prep, bool ok, const QString& message)
{
    QJsonObject fields{{QStringLiteral("action"), ok ? QStringLiteral("ready") : QStringLiteral("refused")},
                       {QStringLiteral("prep"), prep}};
    if (!ok) {
        // Cut between characters as the user sees them, never inside one.
        QString cut = message;
        // size() counts UTF-16 units while the loop counts whole characters. A character takes at
        // least one unit, so a text within 200 units needs no cut. 250 plain letters are cut to
        // 200, but 150 emoji of two units each (300 units) pass through the loop and stay whole.
        if (cut.size() > kRefusalMessageLimit) {
            QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, message);
            int count = 0;
            qsizetype end = 0;
            // `end` moves only on a real boundary, so when the text runs out first it stays at the
            // last one, the end of the text.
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

void SharedRecording::sendRecord(QJsonObject fields)
{
    if (m_connection.isConnected())
        m_connection.sendDictionary(QStringLiteral("record"), fields);
}

// Sorts a room message by its action. Preparations and starts go to a shown screen or wait as
// pending; answers matter only to the member who began the preparation.
void SharedRecording::handleRecord(const SessionMessage& message)
{
    const QString action = message.action.value_or(QString());
    if (action == QLatin1String("prepare")) {
        if (!message.prep)
            return;
        if (hasShownScreen()) {
            emit recordPrepareRequested(*message.prep);
        } else {
            // Kept before the signal, so that whoever opens a reading screen in answer to it
            // already finds the preparation.
            setPendingRecordPrepare(message.prep);
            emit recordRequestedOutsidePrompter();
        }
    } else if (action == QLatin1String("ready") || action == QLatin1String("refused")) {
        handleRecordReply(message);
    } else if (action == QLatin1String("cancel")) {
        setPendingRecordPrepare(std::nullopt);
        emit recordCancelled(message.message.value_or(QString()));
    } else if (action == QLatin1String("start")) {
        // The start supersedes a preparation that no screen picked up, so a screen opened later
        // does not answer a finished one.
        setPendingRecordPrepare(std::nullopt);
        // Any integer may come: it is brought within what a countdown can be
        // before it becomes an int.
        const int countdown = int(std::clamp<qint64>(message.countdown.value_or(3), 0, kLongestCountdown));
        if (hasShownScreen()) {
            emit recordStartRequested(countdown);
        } else {
            setPendingRecordStart(countdown);
            emit recordRequestedOutsidePrompter();
        }
    } else {
        // "stop", and anything this client does not know, stops.
        setPendingRecordStart(std::nullopt);
        setPendingRecordPrepare(std::nullopt);
        emit recordStopRequested();
    }
}

void SharedRecording::handleRecordReply(const SessionMessage& message)
{
    // Members who began no preparation have no m_prepState and stop here, as do answers to an
    // earlier id and answers without a sender.
    if (!m_prepState || !message.prep || *message.prep != m_prepState->id || !message.from)
        return;
    // One refusal ends the preparation for everyone, without waiting for the other answers.
    if (message.action == QLatin1String("refused")) {
        const QString name = m_connection.memberName(message.from).value_or(QStringLiteral("Quelqu'un"));
        clearPrep();
        sendRecord(QJsonObject{
            {QStringLiteral("action"), QStringLiteral("cancel")},
            {QStringLiteral("message"),
             name + QStringLiteral(" : ") + message.message.value_or(QStringLiteral("caméra ou micro refusés"))}});
        return;
    }
    // Members who left no longer hold the preparation back.
    QSet<QString> remaining;
    // Membership is read afresh at each "ready". With A, B and C awaited, a "ready" from B when C
    // has left keeps only A.
    for (const QString& id : std::as_const(m_prepState->waiting)) {
        if (id == *message.from)
            continue;
        const QList<SessionMember>& members = m_connection.members();
        if (std::any_of(members.cbegin(), members.cend(), [&](const SessionMember& m) { return m.id == id; }))
            remaining.insert(id);
    }
    if (remaining.isEmpty()) {
        // Copied first, since clearPrep destroys the state that holds it.
        const int countdown = m_prepState->countdown;
        clearPrep();
        m_connection.send(SessionMessage{
            .type = QStringLiteral("record"), .action = QStringLiteral("start"), .countdown = countdown});
        return;
    }
    m_prepState->waiting = remaining;
    // Taken out of the displayed names only: the set stored just above still holds this member's
    // id, so its answer is still needed. The list sent out can therefore be empty.
    remaining.remove(m_connection.myID());
    emit recordWaiting(namesOf(remaining));
}

// Purely local: no cancel or stop is sent to the room being left.
void SharedRecording::forgetRoom()
{
    setPendingRecordStart(std::nullopt);
    setPendingRecordPrepare(std::nullopt);
    clearPrep();
}

// The timeout and the state go together, so no timer is left running for a preparation that is
// over.
void SharedRecording::clearPrep()
{
    m_prepTimeout.cancel();
    m_prepState.reset();
}

QStringList SharedRecording::namesOf(const QSet<QString>& ids) const
{
    QStringList names;
    for (const QString& id : ids)
        names.append(m_connection.memberName(id).value_or(QStringLiteral("?")));
    names.sort(); // a set has no order; sorted names read the same every time
    return names;
}

} // namespace lisorel
