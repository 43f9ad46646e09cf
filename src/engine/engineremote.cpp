// Remote following and shared timed playback: the engine's side of a shared session.
#include "engine/prompterengine.h"

#include "alignment/alignmentengine.h"
#include "engine/camerapreviewmodel.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
constexpr double kMaxPeerWordsPerSecond = 20;
// A peer's reading time is at most a day: longer than any reading, short enough
// that nothing built on it overflows.
constexpr double kLongestPeerElapsed = 24 * 3600;
constexpr double kMinSpeed = kSpeedRange.lowest, kMaxSpeed = kSpeedRange.highest;

std::optional<double> finite(std::optional<double> value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}
} // namespace

std::optional<double> PrompterEngine::followTarget(int word) const
{
    return lisorel::followTarget(geometry(), word, m_contentHeight);
}

void PrompterEngine::followRemoteWord(qint64 remote)
{
    if (remote < 0 || remote >= qint64(m_words->size()))
        return;
    const int word = int(remote);
    log(QStringLiteral("remote"), {word});
    if (m_voiceOn || (m_running && !m_timedAnchor)) {
        setRemoteFollow(true);
        m_lastRemoteFollowTime = now();
        setMatchedWordIndex(word);
        putAlignerOn(word);
        if (m_voiceOn)
            resetVoiceTracking();
        if (m_highlightOn)
            highlight(word);
        const std::optional<double> target = followTarget(word);
        if (!target)
            return;
        setTargetOffset(target);
        if (std::abs(*target - m_offset) > m_viewportHeight)
            setOffset(*target);
        return;
    }
    setMatchedWordIndex(word);
    putAlignerOn(word);
    setOffset(clampOffset(offsetForWord(word)));
    if (m_timedAnchor)
        setTimedAnchor(TimedAnchor{double(word), m_timedAnchor->wps, now()});
}

void PrompterEngine::applyRemotePlayback(const PlaybackSync& received)
{
    // A peer's values are checked before they move anything: what is not a
    // number is left out, the position is kept within the words and the pace
    // within what a reader can read.
    PlaybackSync sync = received;
    sync.pos = finite(sync.pos);
    if (sync.pos)
        sync.pos = std::clamp(*sync.pos, 0.0, std::max(double(m_words->size()) - 1, 0.0));
    sync.wps = finite(sync.wps);
    if (sync.wps && !(*sync.wps > 0 && *sync.wps <= kMaxPeerWordsPerSecond))
        sync.wps.reset();
    sync.el = finite(sync.el);
    if (sync.el && *sync.el > kLongestPeerElapsed)
        sync.el.reset();
    if (sync.el)
        sync.el = std::max(*sync.el, 0.0);
    sync.elapsed = std::isfinite(sync.elapsed) ? std::clamp(sync.elapsed, 0.0, kLongestPeerElapsed) : 0.0;

    if (sync.el)
        setElapsed(*sync.el + (sync.running ? sync.elapsed : 0));
    if (!sync.pos || m_voiceOn) {
        if (!sync.running)
            setTimedAnchor(std::nullopt);
    } else if (sync.running && sync.wps) {
        const double wps = *sync.wps;
        setTimedAnchor(TimedAnchor{*sync.pos + sync.elapsed * wps, wps, now()});
        setSpeed(std::clamp(pixelsPerWord(int(*sync.pos), 60) * wps, kMinSpeed, kMaxSpeed));
    } else {
        setTimedAnchor(std::nullopt);
        setOffset(clampOffset(offsetForWord(*sync.pos)));
    }
    if (sync.running != m_running) {
        setRunning(sync.running);
        showToast(sync.running ? QStringLiteral("▶ Lecture (session partagée)")
                               : QStringLiteral("⏸ Pause (session partagée)"));
    }
    peekHud();
}

std::optional<PlaybackPosition> PrompterEngine::timedSyncSnapshot()
{
    if (!m_syncsTimedScrolling || !m_running || m_voiceOn)
        return std::nullopt;
    const PlaybackPosition position{fractionalWord(m_offset), timedWordsPerSecond()};
    setTimedAnchor(TimedAnchor{position.pos, position.wps, now()});
    return position;
}

void PrompterEngine::teardownSync()
{
    m_countdown.cancel();
    setCountdownValue(std::nullopt);
    setRemoteFollow(false);
    setTimedAnchor(std::nullopt);
    setSyncsTimedScrolling(false);
    if (!m_voiceOn)
        setTargetOffset(std::nullopt);
    // No leader can start the shared take any more: the camera is let go.
    setPreparing(false);
    releasePreparedCamera();
}

} // namespace lisorel
