/*
 * Weighs remote positions against recent local activity and numbers the local ones that go out.
 * The note methods stamp local voices and manual moves, and acceptRemote subtracts those stamps
 * from its own now, so callers must pass readings of one clock. Both directions write currentWord
 * and lastSentWord, which keeps a local voice from echoing a word just followed.
 */
#include "session/syncarbiter.h"

namespace lisorel {

std::optional<qint64> SyncArbiter::acceptRemote(const QString& sender, qint64 word, qint64 remoteSeq,
                                                PositionSource source, double confidence, double now)
{
    const auto last = lastSeqBySender.constFind(sender);
    if (last != lastSeqBySender.constEnd() && *last >= remoteSeq)
        return std::nullopt;
    lastSeqBySender.insert(sender, remoteSeq);
    lastSentManual.reset();
    // A voice on the current word has nothing to move; a negative word is refused even from a
    // manual move.
    if (word < 0 || (word == currentWord && source != PositionSource::Manual))
        return std::nullopt;
    if (source == PositionSource::Voice) {
        // Equal to a window is on the accepting side.
        if (lastLocalManual && now - *lastLocalManual < manualPriority)
            return std::nullopt;
        if (confidence < minRemoteConfidence)
            return std::nullopt;
        if (lastLocalVoice && now - lastLocalVoice->time < localLeadWindow)
            return std::nullopt;
    }
    currentWord = word;
    lastSentWord = word;
    return word;
}

std::optional<SyncArbiter::Outgoing> SyncArbiter::noteLocalVoice(qint64 word, double confidence, double now)
{
    lastLocalVoice = LocalVoice{word, confidence, now};
    currentWord = word;
    lastSentManual.reset();
    if (lastSentWord == word)
        return std::nullopt;
    lastSentWord = word;
    ++seq;
    return Outgoing{word, seq, PositionSource::Voice, confidence};
}

std::optional<SyncArbiter::Outgoing> SyncArbiter::noteLocalManual(qint64 word, double now)
{
    lastLocalManual = now;
    // Dropping the voice makes isReading false at once. With the default priority, a move at 10.0
    // refuses remote voices until 11.0.
    lastLocalVoice.reset();
    currentWord = word;
    if (lastSentManual == word)
        return std::nullopt;
    lastSentWord = word;
    lastSentManual = word;
    ++seq;
    return Outgoing{word, seq, PositionSource::Manual, 1.0};
}

void SyncArbiter::notePlayback() { lastSentManual.reset(); }

void SyncArbiter::reset()
{
    currentWord = 0;
    lastLocalVoice.reset();
    lastLocalManual.reset();
    lastSentWord.reset();
    lastSentManual.reset();
    lastSeqBySender.clear();
}

bool SyncArbiter::isReading(double now) const
{
    return lastLocalVoice && now - lastLocalVoice->time < readingWindow;
}

} // namespace lisorel
