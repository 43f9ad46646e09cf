#pragma once

#include "session/sessionmessage.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lisorel {

// Decides which remote reading positions this member follows and which local
// ones it sends: a local reader is not pulled away by a remote voice, a manual
// move anywhere wins over voices, and a position equal to the last one
// exchanged is not sent again. A plain value without timers; times are readings
// of the session's monotonic clock in seconds.
struct SyncArbiter {
    struct LocalVoice {
        qint64 word = 0;
        double confidence = 0;
        double time = 0;
        bool operator==(const LocalVoice&) const = default;
    };
    // A local position to send.
    struct Outgoing {
        qint64 word = 0;
        qint64 seq = 0;
        PositionSource source = PositionSource::Voice;
        double confidence = 1.0;
        bool operator==(const Outgoing&) const = default;
    };

    // How long a local voice position keeps remote voice positions away.
    double localLeadWindow = 1.8;
    // How long a local manual move keeps remote voice positions away.
    double manualPriority = 1.0;
    // How long after its last voice position this member counts as reading.
    double readingWindow = 2.5;
    // Remote voice positions below this confidence are not followed.
    double minRemoteConfidence = 0.2;

    qint64 currentWord = 0;
    std::optional<LocalVoice> lastLocalVoice{};
    std::optional<double> lastLocalManual{};
    std::optional<qint64> lastSentWord{};
    // The last position sent, while it was a manual move and nothing has moved
    // anyone's text since (no voice noted, no position heard, no playback): the
    // wheel turning within one word sends that word once.
    std::optional<qint64> lastSentManual{};
    QHash<QString, qint64> lastSeqBySender{};
    // This member's own counter: never reset, so its numbers keep growing.
    qint64 seq = 0;

    // The word to follow, or none. A manual move is followed wherever it goes,
    // the word this member is on included (a playback moves the text without
    // moving currentWord). A refused position still uses up its sequence number
    // once it got past the sequence test.
    std::optional<qint64> acceptRemote(const QString& sender, qint64 word, qint64 seq, PositionSource source,
                                       double confidence, double now);
    std::optional<Outgoing> noteLocalVoice(qint64 word, double confidence, double now);
    // A manual move is sent wherever it goes, the word last exchanged included,
    // unless it repeats the manual move just sent.
    std::optional<Outgoing> noteLocalManual(qint64 word, double now);
    // A playback was sent or heard: the texts ran by themselves since the last
    // position.
    void notePlayback();
    // Forgets the history (not the tuning, not the own counter).
    void reset();
    // A voice position was noted less than the reading window ago.
    bool isReading(double now) const;

    bool operator==(const SyncArbiter&) const = default;
};

} // namespace lisorel
