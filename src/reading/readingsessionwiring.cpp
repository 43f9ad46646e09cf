// The reading screen between its engine and the shared session: what each
// tells the other while the screen is shown, the catch-up with the room when it
// opens, the playback messages, and the takes for everyone.
#include "reading/readingscreen.h"

#include "engine/camerapreviewmodel.h"
#include "reading/readingtexts.h"

#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace lisorel {

namespace {
// The reading time sent to peers, to the tenth of a second (halves away from zero).
double tenths(double seconds) { return std::round(seconds * 10) / 10; }
} // namespace

bool ReadingScreen::sessionConnected() const
{
    return m_session.state().kind == SharedSession::State::Kind::Connected;
}

bool ReadingScreen::inCall() const { return m_session.inCall(); }

bool ReadingScreen::isRoomInSync() const
{
    return sessionConnected() && m_session.scriptMatch().kind == SharedSession::ScriptMatch::Kind::Same;
}

void ReadingScreen::noteTakeParticipants()
{
    TakeParticipants participants;
    participants.person = m_session.displayName();
    if (m_session.state().kind == SharedSession::State::Kind::Connected) {
        for (const SessionMember& member : m_session.members())
            if (member.id != m_session.myID())
                participants.others.push_back(member.name);
    }
    m_engine->setTakeParticipants(participants);
}

void ReadingScreen::noteRoomSync() { m_engine->setSyncsTimedScrolling(isRoomInSync()); }

void ReadingScreen::wireSession()
{
    // What this reader does reaches the room while the screen is shown.
    PrompterEngine* e = m_engine.get();
    SharedSession* session = &m_session;
    m_sessionLinks.append(connect(e, &PrompterEngine::localVoicePosition, this,
                                  [session](int word, int hits) { session->sendVoicePosition(word, hits); }));
    m_sessionLinks.append(connect(e, &PrompterEngine::localManualPosition, this,
                                  [session](int word) { session->sendManualPosition(word); }));
    m_sessionLinks.append(connect(e, &PrompterEngine::playbackToggled, this, &ReadingScreen::broadcastPlayback));

    // The session's events reach this screen while it is shown, next to any
    // other shown screen; the registration tells the session it is shown.
    m_shownScreen = m_session.registerScreen();
    const auto link = [this](auto signal, auto handler) {
        m_sessionLinks.append(connect(&m_session, signal, this, handler));
    };
    // First, so that every other reaction to a change of the room sees it.
    for (auto changed :
         {&SharedSession::stateChanged, &SharedSession::roomScriptChanged, &SharedSession::localScriptChanged})
        link(changed, [this] { noteRoomSync(); });
    noteRoomSync();
    link(&SharedSession::followPosition, [this](qint64 word) { m_engine->followRemoteWord(word); });
    link(&SharedSession::playbackReceived, [this](const PlaybackSync& sync) { m_engine->applyRemotePlayback(sync); });
    link(&SharedSession::voiceModeReceived, [this](bool on) { applyRemoteVoiceMode(on); });
    // One screen films a recording for all: it prepares, counts down and hears
    // who holds it back; a stop ends whatever any screen films.
    link(&SharedSession::recordPrepareRequested, [this](const QString& prep) {
        if (m_shownScreen.answersRecordings())
            answerRecordPrepare(prep);
    });
    link(&SharedSession::recordStartRequested, [this](int countdown) {
        if (m_shownScreen.answersRecordings())
            m_engine->startCountdown(countdown);
    });
    link(&SharedSession::recordWaiting, [this](const QStringList& names) {
        const QString toast = recordWaitingToast(names);
        if (m_shownScreen.answersRecordings() && !toast.isEmpty())
            m_engine->showToast(toast);
    });
    link(&SharedSession::recordCancelled, [this](const QString& reason) {
        if (m_shownScreen.answersRecordings())
            m_engine->cancelPreparedRecording(reason);
    });
    link(&SharedSession::recordStopRequested, [this] { m_engine->stopSharedRecording(); });
    // Out of the room (left, or ended by the relay), this computer's part in the
    // room's take ends with it, so that a later séance finds it as it is.
    link(&SharedSession::stateChanged, [this] {
        const auto kind = m_session.state().kind;
        if (kind == SharedSession::State::Kind::Idle || kind == SharedSession::State::Kind::Failed)
            m_engine->leaveSharedRecording();
    });
}

void ReadingScreen::unwireSession()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_sessionLinks))
        disconnect(connection);
    m_sessionLinks.clear();
    m_shownScreen.release();
    m_engine->teardownSync();
}

void ReadingScreen::catchUpWithRoom()
{
    if (const auto prep = m_session.pendingRecordPrepare()) {
        const QString id = *prep;
        m_session.setPendingRecordPrepare(std::nullopt);
        answerRecordPrepare(id);
    }
    if (const auto countdown = m_session.pendingRecordStart()) {
        const int seconds = *countdown;
        m_session.setPendingRecordStart(std::nullopt);
        m_engine->startCountdown(seconds);
    }
    if (!isRoomInSync())
        return;
    const SharedSession::RoomState room = m_session.roomSnapshot();
    if (room.voice && *room.voice != m_engine->voiceOn())
        toggleVoice(true);
    if (room.word && *room.word > 0)
        m_engine->followRemoteWord(*room.word);
    if (const auto& p = room.playback)
        m_engine->applyRemotePlayback(*p);
}

void ReadingScreen::writeRoomMoment(bool running, std::optional<double> pos, std::optional<double> wps,
                                    std::optional<bool> voice)
{
    SharedSession::RoomState room = m_session.room();
    room.playback = PlaybackSync{running, pos, wps, 0, m_engine->elapsed()};
    room.playbackAt = m_services.clock.now();
    if (voice)
        room.voice = *voice;
    m_session.setRoom(room);
}

void ReadingScreen::sendPlayback(bool running, std::optional<double> pos, std::optional<double> wps,
                                 std::optional<bool> voice)
{
    SessionMessage message;
    message.type = QStringLiteral("playback");
    message.word = m_engine->matchedWordIndex();
    message.running = running;
    message.voice = voice;
    message.pos = pos;
    message.wps = wps;
    message.el = tenths(m_engine->elapsed());
    m_session.send(message);
}

void ReadingScreen::broadcastPlayback(bool running, std::optional<double> pos, std::optional<double> wps)
{
    if (!isRoomInSync())
        return;
    writeRoomMoment(running, pos, wps, std::nullopt);
    sendPlayback(running, pos, wps, std::nullopt);
}

void ReadingScreen::voiceModeBroadcast(std::optional<double> pos, std::optional<double> wps)
{
    const bool voice = m_engine->voiceOn();
    const bool running = m_engine->running();
    if (!isRoomInSync())
        return;
    writeRoomMoment(running, pos, wps, voice);
    sendPlayback(running, pos, wps, voice);
}

void ReadingScreen::applyRemoteVoiceMode(bool on)
{
    // The room's voice going off ends what its start made fail here.
    if (!on && !m_engine->voiceOn() && m_voiceAskedByRoom)
        clearVoiceFailure();
    if (on != m_engine->voiceOn())
        toggleVoice(true);
}

void ReadingScreen::answerRecordPrepare(const QString& prep)
{
    // The call is open before the take when its témoin is to be filmed.
    if (m_session.temoinInProgress() && sessionConnected() && !m_session.callPanelOpen())
        m_session.setCallPanelOpen(true);
    QPointer<ReadingScreen> self(this);
    m_engine->prepareSharedRecording([self, prep](std::optional<QString> error) {
        if (!self)
            return;
        PrompterEngine& engine = *self->m_engine;
        // A computer without any camera joins the take without filming.
        if (error && !engine.camera().hasCamera()) {
            engine.prepareWithoutCamera();
            self->m_session.sendRecord(
                QJsonObject{{QStringLiteral("action"), QStringLiteral("ready")}, {QStringLiteral("prep"), prep}});
            return;
        }
        self->m_session.replyPrepare(prep, !error, error.value_or(QString()));
        if (error)
            engine.cancelPreparedRecording(*error);
    });
}

void ReadingScreen::recordingChanged(bool recording)
{
    // The room counts who films: a part taken without a camera films nothing,
    // though the call's témoin may still be filmed here.
    m_session.setLocalRecording(recording && !m_engine->withoutRecordingActive());
    // The call's témoin starts and stops with the take.
    if (!recording) {
        m_session.stopTemoin();
        return;
    }
    if (!temoinOn())
        return;
    QPointer<PrompterEngine> engine(m_engine.get());
    const bool started = m_session.startTemoin(m_engine->scriptTitle(), m_session.displayName(),
                                               m_engine->sourceText(), [engine]() -> qint64 {
                                                   return engine ? qint64(engine->fractionalWord(engine->offset())) : 0;
                                               });
    if (started)
        m_engine->showToast(QStringLiteral("🎞 Témoin de l'appel en cours"));
}

void ReadingScreen::toggleRecording()
{
    // A screen taken off films nothing: nobody would see the take.
    if (!m_shown)
        return;
    if (!sessionConnected()) {
        m_engine->toggleRecording();
        return;
    }
    const PrompterEngine& e = *m_engine;
    const bool start = !const_cast<PrompterEngine&>(e).camera().isRecording() && !e.countdownValue() && !e.preparing()
        && !e.withoutRecordingActive();
    m_session.requestRecordAll(start, 3);
}

void ReadingScreen::toggleTemoin()
{
    // A refusal shows as the session's temoinTaken does.
    const bool on = !temoinOn();
    if (m_session.setTemoinWanted(on))
        m_engine->showToast(temoinSwitchToast(on, sessionConnected()));
}

} // namespace lisorel
