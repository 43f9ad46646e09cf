// What each frame received from the relay does to the session.
#include "session/sharedsession.h"

#include "session/callpage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace lisorel {


void SharedSession::transportDidReceive(const QString& text)
{
    // Call signalling goes to the call page as it came, without the typed reader.
    if (text.contains(QLatin1String("\"rtc\"")) && handleRtcFrame(text))
        return;
    if (const auto message = decodeMessage(text))
        handle(*message);
}

// True when the frame was an "rtc" one and has been dealt with.
bool SharedSession::handleRtcFrame(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    const QJsonValue from = object.value(QLatin1String("from"));
    if (!type.isString() || type.toString() != QLatin1String("rtc") || !from.isString()
        || !object.contains(QLatin1String("data")))
        return false;
    const QJsonValue data = object.value(QLatin1String("data"));
    if (!data.isObject() && !data.isArray())
        return true; // not a payload: dropped
    if (hasCallPage()) {
        const QJsonDocument payload = data.isObject() ? QJsonDocument(data.toObject()) : QJsonDocument(data.toArray());
        emit rtcReceived(from.toString(), QString::fromUtf8(payload.toJson(QJsonDocument::Compact)));
        return true;
    }
    // A diagnostic is never answered, so two pages without a call never ping-pong.
    if (data.isObject() && data.toObject().contains(QLatin1String("diag")))
        return true;
    noteCallIssue(from.toString(), callLossText(CallLoss::NoPage));
    return true;
}

void SharedSession::handle(const SessionMessage& message)
{
    const QString& type = message.type;
    if (type == QLatin1String("joined"))
        handleJoined(message);
    else if (type == QLatin1String("presence"))
        assign(m_members, message.members.value_or(QList<SessionMember>()), &SharedSession::membersChanged);
    else if (type == QLatin1String("script"))
        handleScript(message);
    else if (type == QLatin1String("position"))
        handlePosition(message);
    else if (type == QLatin1String("playback"))
        handlePlayback(message);
    else if (type == QLatin1String("record"))
        handleRecord(message);
    else if (type == QLatin1String("temoin-taken"))
        temoinRefused(message.name.value_or(QString()));
    else if (type == QLatin1String("temoin"))
        handleTemoin(message);
    else if (type == QLatin1String("error"))
        handleError(message.code.value_or(QString()), message.message);
}

void SharedSession::handleJoined(const SessionMessage& message)
{
    m_joinDeadline.cancel();
    assign(m_state, State::connected(), &SharedSession::stateChanged);
    m_joinedAt = now();
    m_roomReached = true;
    m_pendingCreate = false;
    if (message.room)
        assign(m_roomCode, message.room, &SharedSession::roomCodeChanged);
    if (message.you)
        assign(m_myID, *message.you, &SharedSession::myIDChanged);
    assign(m_roomScript, message.script, &SharedSession::roomScriptChanged);
    assign(m_iceServers, message.ice.value_or(QList<IceServer>()), &SharedSession::iceServersChanged);

    // A member taking its place back finds the flags the relay kept for it, which
    // may be older than what changed here while the relay was away: every flag is
    // told again, off as well as on. The relay keeps the place's flags so that the
    // others' call does not see this member leave it for a moment.
    send(SessionMessage{.type = QStringLiteral("status"), .call = m_inCall});
    sendTemoinStatus(m_temoinOn);
    sendStatus(QJsonObject{{QStringLiteral("rec"), m_localRecording}});
    announceHeldTemoin();

    m_arbiter.reset();
    if (!m_roomScript && m_localScript)
        shareScript(*m_localScript);
    startReadingWatch();
    send(SessionMessage{.type = QStringLiteral("status"), .reading = m_reportedReading});

    // The age of the room's playback, on the relay's clock. Both times come from
    // outside: only real ones count, and an age is never more than a reading lasts.
    double age = 0;
    if (message.playback && message.serverTime && message.playback->t && std::isfinite(*message.serverTime)
        && std::isfinite(*message.playback->t) && *message.serverTime > 0 && *message.playback->t > 0)
        age = std::clamp((*message.serverTime - *message.playback->t) / 1000.0, 0.0, kLongestPlaybackAge);

    RoomState room = m_room;
    if (message.position)
        room.word = message.position->word;
    std::optional<PlaybackSync> playback;
    if (message.playback) {
        const auto& p = *message.playback;
        if (p.voice)
            room.voice = p.voice;
        playback = PlaybackSync{.running = p.running, .pos = p.pos, .wps = p.wps, .elapsed = 0, .el = p.el};
        room.playback = playback;
        room.playbackAt = m_services.clock.now().addMSecs(-qRound64(age * 1000));
    }
    setRoom(room);

    if (!isConnected() || !scriptsMatch())
        return;
    if (message.position && message.position->from != m_myID) {
        m_arbiter.currentWord = message.position->word;
        m_arbiter.lastSentWord = message.position->word;
        emit followPosition(message.position->word);
    }
    if (playback) {
        PlaybackSync caughtUp = *playback;
        caughtUp.elapsed = age;
        emit playbackReceived(caughtUp);
        if (message.playback->voice)
            emit voiceModeReceived(*message.playback->voice);
    }
}

void SharedSession::handlePosition(const SessionMessage& message)
{
    if (message.word) {
        RoomState room = m_room;
        room.word = message.word;
        setRoom(room);
    }
    // A relay may pass this member's own positions back: they are not followed
    // (the arbiter follows a manual move to the word it is on).
    if (!isConnected() || !scriptsMatch() || !message.word || !message.from || *message.from == m_myID)
        return;
    const auto word = m_arbiter.acceptRemote(*message.from, *message.word, message.seq.value_or(0),
                                             message.source.value_or(PositionSource::Voice),
                                             message.confidence.value_or(1.0), now());
    if (word)
        emit followPosition(*word);
}

void SharedSession::handlePlayback(const SessionMessage& message)
{
    if (!message.running)
        return;
    const PlaybackSync playback{
        .running = *message.running, .pos = message.pos, .wps = message.wps, .elapsed = 0, .el = message.el};
    RoomState room = m_room;
    if (message.voice)
        room.voice = message.voice;
    room.playback = playback;
    room.playbackAt = m_services.clock.now();
    setRoom(room);
    m_arbiter.notePlayback();
    if (!isConnected() || !scriptsMatch())
        return;
    if (message.voice)
        emit voiceModeReceived(*message.voice);
    emit playbackReceived(playback);
}

void SharedSession::handleRecord(const SessionMessage& message)
{
    const QString action = message.action.value_or(QString());
    if (action == QLatin1String("prepare")) {
        if (!message.prep)
            return;
        if (hasShownScreen()) {
            emit recordPrepareRequested(*message.prep);
        } else {
            setPendingRecordPrepare(message.prep);
            emit recordRequestedOutsidePrompter();
        }
    } else if (action == QLatin1String("ready") || action == QLatin1String("refused")) {
        handleRecordReply(message);
    } else if (action == QLatin1String("cancel")) {
        setPendingRecordPrepare(std::nullopt);
        emit recordCancelled(message.message.value_or(QString()));
    } else if (action == QLatin1String("start")) {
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

void SharedSession::handleTemoin(const SessionMessage& message)
{
    if (!message.temoin || !isValidTemoinToken(*message.temoin)
        || !m_temoinBudget.take(message.from.value_or(QString()), now()))
        return;
    int& fromRoom = m_temoinsByRoom[m_roomCode.value_or(QString())];
    if (fromRoom >= kTemoinsPerRoom)
        return;
    ++fromRoom;
    const QString token = *message.temoin;
    const QString name = memberName(message.from).value_or(QString());
    assign(m_lastTemoin, TemoinLink{temoinPageURL(token), name, m_services.clock.now()},
           &SharedSession::lastTemoinChanged);
    emit temoinAvailable(token, std::nullopt, std::nullopt, name);
}

} // namespace lisorel
