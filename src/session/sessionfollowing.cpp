// Local reading positions sent under the arbiter, the reading status, and the
// room's state for a reading screen that opens.
#include "session/sharedsession.h"

#include <algorithm>

namespace lisorel {

// The room's word is updated before the arbiter is asked, so roomSnapshot shows where this member
// reads even when no frame goes out. Without a connection, or with differing scripts, nothing
// changes at all.
void SharedSession::sendVoicePosition(qint64 word, int hits)
{
    if (!isConnected() || !scriptsMatch())
        return;
    RoomState room = m_room;
    room.word = word;
    setRoom(room);
    // Five hits or more give full confidence: 3 hits give 0.6, 8 give 1.0.
    const double confidence = std::clamp(hits / 5.0, 0.0, 1.0);
    if (const auto out = m_arbiter.noteLocalVoice(word, confidence, now())) {
        send(SessionMessage{.type = QStringLiteral("position"), .word = out->word, .seq = out->seq,
                            .source = PositionSource::Voice, .confidence = out->confidence});
    }
    // Tells the others at once that reading has started, instead of at the next tick of the watch.
    updateReading();
}

void SharedSession::sendManualPosition(qint64 word)
{
    if (!isConnected() || !scriptsMatch())
        return;
    RoomState room = m_room;
    room.word = word;
    setRoom(room);
    if (const auto out = m_arbiter.noteLocalManual(word, now())) {
        send(SessionMessage{.type = QStringLiteral("position"), .word = out->word, .seq = out->seq,
                            .source = PositionSource::Manual, .confidence = 1.0});
    }
}

void SharedSession::startReadingWatch()
{
    // handleJoined sends this value right after the call, so each join starts from "not reading".
    m_reportedReading = false;
    m_readingWatch = m_services.scheduler.repeating(kReadingCheckSeconds, [this] { updateReading(); });
}

void SharedSession::updateReading()
{
    if (!isConnected())
        return;
    const bool reading = m_arbiter.isReading(now());
    if (reading == m_reportedReading)
        return;
    m_reportedReading = reading;
    send(SessionMessage{.type = QStringLiteral("status"), .reading = reading});
}

SharedSession::RoomState SharedSession::roomSnapshot() const
{
    RoomState snapshot = m_room;
    // Works on the copy, whose stored elapsed is 0: playback noted 2500 ms ago gives 2.5. A clock
    // set back gives 0, not a negative age.
    if (snapshot.playback && snapshot.playbackAt)
        snapshot.playback->elapsed = std::max(0.0, snapshot.playbackAt->msecsTo(m_services.clock.now()) / 1000.0);
    return snapshot;
}

} // namespace lisorel
