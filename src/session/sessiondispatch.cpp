// What the frames the connection passes on do to the session and its parts.
#include "session/sharedsession.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

void SharedSession::handle(const SessionMessage& message)
{
    const QString& type = message.type;
    if (type == QLatin1String("script"))
        handleScript(message);
    else if (type == QLatin1String("position"))
        handlePosition(message);
    else if (type == QLatin1String("playback"))
        handlePlayback(message);
    else if (type == QLatin1String("record"))
        m_recording.handleRecord(message);
    else if (type == QLatin1String("temoin-taken"))
        m_call.temoinRefused(message.name.value_or(QString()));
    else if (type == QLatin1String("temoin"))
        m_call.handleTemoin(message);
}

void SharedSession::handleJoined(const SessionMessage& message)
{
    // The connection has taken its part (state, room code, id, ICE servers).
    setRoomScript(message.script);

    // A member taking its place back finds the flags the relay kept for it, which
    // may be older than what changed here while the relay was away: every flag is
    // told again, off as well as on. The relay keeps the place's flags so that the
    // others' call does not see this member leave it for a moment.
    m_call.tellFlags();
    sendStatus(QJsonObject{{QStringLiteral("rec"), localRecording()}});
    m_call.announceHeldTemoin();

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
    if (message.position && message.position->from != myID()) {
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
    if (!isConnected() || !scriptsMatch() || !message.word || !message.from || *message.from == myID())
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

} // namespace lisorel
