/*
 * Ties the parts of a séance together behind one object: the signals of the connection, the
 * recording and the call are passed on as its own, and incoming messages are routed to its
 * handlers. Opening a room always leaves the current one first. When the connection reports that
 * the room is left, the room's text and last known state are erased here, while the recording
 * clears its own part. The rest builds what the user reads, passing notices and the status line,
 * and notes sent playback with the arbiter.
 */
#include "session/sharedsession.h"

#include "session/callpage.h"

#include <QLocale>

namespace lisorel {

namespace {
// Names as the French list formatter joins them: "A", "A et B", "A, B et C".
QString joinedNames(const QStringList& names) { return QLocale(QLocale::French).createSeparatedList(names); }
} // namespace

// m_recording and m_call receive a reference to m_connection, so it must stay declared before them
// in the class: members are built in that order and destroyed in reverse.
SharedSession::SharedSession(Services services, QString myID, TransportFactory makeTransport, QObject* parent)
    : QObject(parent), m_services(services), m_connection(services, std::move(myID), std::move(makeTransport)),
      m_recording(services, m_connection), m_call(services, m_connection)
{
    using Change = std::pair<void (SessionConnection::*)(), void (SharedSession::*)()>;
    // Each pair links a part's signal straight to the signal of the same name here. The pair type
    // takes only signals without arguments; those with arguments are connected one by one further
    // down.
    for (const auto& [part, facade] : {
             Change{&SessionConnection::serverURLChanged, &SharedSession::serverURLChanged},
             Change{&SessionConnection::displayNameChanged, &SharedSession::displayNameChanged},
             Change{&SessionConnection::stateChanged, &SharedSession::stateChanged},
             Change{&SessionConnection::roomCodeChanged, &SharedSession::roomCodeChanged},
             Change{&SessionConnection::membersChanged, &SharedSession::membersChanged},
             Change{&SessionConnection::myIDChanged, &SharedSession::myIDChanged},
             Change{&SessionConnection::lastErrorChanged, &SharedSession::lastErrorChanged},
             Change{&SessionConnection::iceServersChanged, &SharedSession::iceServersChanged},
         })
        QObject::connect(&m_connection, part, this, facade);
    using RecordingChange = std::pair<void (SharedRecording::*)(), void (SharedSession::*)()>;
    // Besides property changes, this table carries two plain events, the stop and the request made
    // outside a reading screen, since they have no arguments either.
    for (const auto& [part, facade] : {
             RecordingChange{&SharedRecording::pendingRecordStartChanged, &SharedSession::pendingRecordStartChanged},
             RecordingChange{&SharedRecording::pendingRecordPrepareChanged,
                             &SharedSession::pendingRecordPrepareChanged},
             RecordingChange{&SharedRecording::localRecordingChanged, &SharedSession::localRecordingChanged},
             RecordingChange{&SharedRecording::recordStopRequested, &SharedSession::recordStopRequested},
             RecordingChange{&SharedRecording::recordRequestedOutsidePrompter,
                             &SharedSession::recordRequestedOutsidePrompter},
         })
        QObject::connect(&m_recording, part, this, facade);
    QObject::connect(&m_recording, &SharedRecording::recordPrepareRequested, this,
                     &SharedSession::recordPrepareRequested);
    QObject::connect(&m_recording, &SharedRecording::recordStartRequested, this, &SharedSession::recordStartRequested);
    QObject::connect(&m_recording, &SharedRecording::recordWaiting, this, &SharedSession::recordWaiting);
    QObject::connect(&m_recording, &SharedRecording::recordCancelled, this, &SharedSession::recordCancelled);
    using CallChange = std::pair<void (SessionCall::*)(), void (SharedSession::*)()>;
    for (const auto& [part, facade] : {
             CallChange{&SessionCall::inCallChanged, &SharedSession::inCallChanged},
             CallChange{&SessionCall::callPanelOpenChanged, &SharedSession::callPanelOpenChanged},
             CallChange{&SessionCall::callWindowChanged, &SharedSession::callWindowChanged},
             CallChange{&SessionCall::temoinWantedChanged, &SharedSession::temoinWantedChanged},
             CallChange{&SessionCall::lastTemoinChanged, &SharedSession::lastTemoinChanged},
             CallChange{&SessionCall::temoinStatusChanged, &SharedSession::temoinStatusChanged},
             CallChange{&SessionCall::temoinOnChanged, &SharedSession::temoinOnChanged},
             CallChange{&SessionCall::temoinRefusalChanged, &SharedSession::temoinRefusalChanged},
         })
        QObject::connect(&m_call, part, this, facade);
    QObject::connect(&m_call, &SessionCall::temoinAvailable, this, &SharedSession::temoinAvailable);
    QObject::connect(&m_call, &SessionCall::rtcReceived, this, &SharedSession::rtcReceived);
    QObject::connect(&m_call, &SessionCall::messageForCallPage, this, &SharedSession::messageForCallPage);
    QObject::connect(&m_call, &SessionCall::temoinTaken, this, &SharedSession::temoinTaken);
    QObject::connect(&m_connection, &SessionConnection::joined, this, &SharedSession::handleJoined);
    QObject::connect(&m_connection, &SessionConnection::received, this, &SharedSession::handle);
    // Qt calls slots in the order they were connected, and m_recording connected to roomLeft in
    // its own constructor. Its pending requests are thus already gone when forgetRoom runs here.
    QObject::connect(&m_connection, &SessionConnection::roomLeft, this, &SharedSession::forgetRoom);
}

// Sends nothing and closes nothing: the process is ending.
SharedSession::~SharedSession() = default;

// The qualification is needed: inside the class the bare name finds this method, which takes no
// argument, and hides the free function.
QUrl SharedSession::callPageURL() const { return lisorel::callPageURL(webServer()); }

// This name hides QObject::connect within the class, which is why the constructor writes that one
// in full.
void SharedSession::connect(const std::optional<QString>& code)
{
    leave();
    m_connection.open(code);
}

// Spaces and dashes typed for legibility do no harm: " ab-12 c" becomes "AB12C".
void SharedSession::join(const QString& typedCode)
{
    QString code;
    for (const QChar c : typedCode.toUpper()) {
        if (c.isLetterOrNumber())
            code.append(c);
    }
    // connect begins by leaving the current room, so an entry with no usable character must stop
    // here to keep the séance under way.
    if (!code.isEmpty())
        connect(code);
}

void SharedSession::leave()
{
    m_connection.close();
    m_arbiter.reset();
}

void SharedSession::forgetRoom()
{
    // The call and the recording for all see to their own part. What the room said, its text and the
    // témoin's news go too: a next séance starts from nothing of this one.
    m_readingWatch.cancel();
    // The local script stays, as it belongs to this computer. With no room script, scriptMatch
    // then answers None.
    setRoomScript(std::nullopt);
    setRoom(RoomState());
}

void SharedSession::showNotice(const QString& text)
{
    // Finished timers are swept out when the next notice comes, rather than by their own
    // callbacks, which keeps the list from growing.
    m_noticeTimers.remove_if([](const Timer& timer) { return !timer.isActive(); });
    setNotice(text);
    // The text is compared when the timer fires. With A shown at 0 s and B at 2 s, the first timer
    // finds B at 4 s and leaves it; B goes at 6 s.
    m_noticeTimers.push_back(m_services.scheduler.singleShot(kNoticeSeconds, [this, text] {
        if (m_notice == text)
            setNotice(std::nullopt);
    }));
}

// Every state but Connected has a fixed line or the failure's message; Connected leaves the switch
// and builds its line from the members and the scripts.
QString SharedSession::statusText() const
{
    switch (state().kind) {
    case State::Kind::Idle:
        return QStringLiteral("Séance : non connecté");
    case State::Kind::Connecting:
        return QStringLiteral("Connexion…");
    case State::Kind::Reconnecting:
        return QStringLiteral("Reconnexion…");
    case State::Kind::Failed:
        return QStringLiteral("⚠︎ ") + state().message;
    case State::Kind::Connected:
        break;
    }
    QStringList others;
    QStringList readers;
    for (const SessionMember& member : members()) {
        // The member list can contain this member, who is neither company nor a reader to
        // announce.
        if (member.id == myID())
            continue;
        others.append(member.name);
        if (member.reading)
            readers.append(member.name);
    }
    // With A and B present, A reading and another text here, the line is "Connecté avec A et B · A
    // lit · ⚠︎ texte différent".
    QStringList parts;
    parts.append(others.isEmpty() ? QStringLiteral("En attente de l'autre")
                                  : QStringLiteral("Connecté avec ") + joinedNames(others));
    if (!readers.isEmpty())
        parts.append(joinedNames(readers) + (readers.size() == 1 ? QStringLiteral(" lit") : QStringLiteral(" lisent")));
    // Only Different warns: while either side has no script the match is None, and there is
    // nothing to compare.
    if (scriptMatch().kind == ScriptMatch::Kind::Different)
        parts.append(QStringLiteral("⚠︎ texte différent"));
    return parts.join(QStringLiteral(" · "));
}

void SharedSession::send(const SessionMessage& message)
{
    // The send has to come first in the condition: the arbiter notes a playback only if the
    // connection's send returned true, and no other message type counts.
    if (m_connection.send(message) && message.type == QLatin1String("playback"))
        m_arbiter.notePlayback();
}

} // namespace lisorel
