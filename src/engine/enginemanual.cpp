// Manual moves and reading adjustments: what the user does by hand always wins over the voice.
#include "engine/prompterengine.h"

#include "alignment/alignmentengine.h"
#include "script/textcomparison.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
// Seconds. While the manual flag stands, tick goes to frameGeneral, which leaves the offset and
// the elapsed time alone.
constexpr double kManualScrollEnd = 0.8;
constexpr double kMinSpeed = kSpeedRange.lowest, kMaxSpeed = kSpeedRange.highest;
constexpr double kMinFont = kFontSizeRange.lowest, kMaxFont = kFontSizeRange.highest;
constexpr double kMinColumn = kColumnWidthRange.lowest, kMaxColumn = kColumnWidthRange.highest;
constexpr double kMinReadingLine = kCursorRatioRange.lowest, kMaxReadingLine = kCursorRatioRange.highest;
} // namespace

// Callers pause before they move the text, so the position sent is the one the reader left. Once
// paused, further moves return at the first test and send nothing again.
void PrompterEngine::pauseForManualMove()
{
    if (!m_running)
        return;
    setRunning(false);
    if (!m_timedAnchor && !m_syncsTimedScrolling)
        return;
    setTimedAnchor(std::nullopt);
    emit playbackToggled(false, fractionalWord(m_offset), std::nullopt);
}

// While a voice or a peer is followed, playback keeps running and the move shifts the follow
// target instead.
void PrompterEngine::pauseUnlessFollowing()
{
    if (!m_voiceOn && !m_remoteFollow)
        pauseForManualMove();
}

// Reads the word from m_offset, so it must come after the move.
void PrompterEngine::noteManualPosition()
{
    const int w = geometry().readingWord(m_offset);
    log(QStringLiteral("manual"), {w});
    emit localManualPosition(w);
}

void PrompterEngine::scheduleManualScrollEnd()
{
    setManualScrolling(true);
    m_manualScrollWorkItem.schedule(m_services.scheduler, kManualScrollEnd, [this] { setManualScrolling(false); });
}

void PrompterEngine::resyncVoiceAfterMove()
{
    if (!m_voiceOn)
        return;
    syncAlignmentToReadingLine();
    resetVoiceTracking();
}

// Puts the text where the hand put it; a follow target goes along.
void PrompterEngine::manualMoveTo(double offset)
{
    // The target is taken from m_offset after the clamp. Left at its old place, it would make
    // frameGeneral pull the text back once the manual flag falls.
    setOffset(clampOffset(offset));
    if (m_voiceOn || m_remoteFollow)
        setTargetOffset(m_offset);
}

void PrompterEngine::seekFromMinimap(double y, bool ended)
{
    pauseUnlessFollowing();
    setOffset(clampOffset(y));
    setManualScrolling(true);
    if (m_voiceOn || m_remoteFollow)
        setTargetOffset(m_offset);
    // Calls before the last one only move the text; the flag raised above has no end scheduled
    // until this one.
    if (ended) {
        resyncVoiceAfterMove();
        noteManualPosition();
        scheduleManualScrollEnd();
    }
    peekHud();
}

void PrompterEngine::scrollBy(double delta)
{
    pauseUnlessFollowing();
    manualMoveTo(m_offset + delta);
    resyncVoiceAfterMove();
    noteManualPosition();
    scheduleManualScrollEnd();
    peekHud();
}

void PrompterEngine::beginDrag()
{
    pauseUnlessFollowing();
    m_dragStartOffset = m_offset;
    setManualScrolling(true);
}

// The translation counts from the start of the drag, not from the previous call: from 500, a
// translation of 120 gives 380, then 150 gives 350.
void PrompterEngine::dragChanged(double translation) { manualMoveTo(m_dragStartOffset - translation); }

void PrompterEngine::endDrag()
{
    if (m_voiceOn || m_remoteFollow)
        setTargetOffset(m_offset);
    resyncVoiceAfterMove();
    noteManualPosition();
    scheduleManualScrollEnd();
}

void PrompterEngine::jumpToStart()
{
    pauseUnlessFollowing();
    setOffset(0);
    // Outside following, a leftover target is dropped rather than set to 0.
    setTargetOffset(m_voiceOn || m_remoteFollow ? std::optional<double>(0) : std::nullopt);
    setMatchedWordIndex(0);
    putAlignerOn(0);
    if (m_voiceOn)
        resetVoiceTracking();
    emit localManualPosition(0);
    showToast(QStringLiteral("⇱ Début"));
    peekHud();
}

void PrompterEngine::jumpToEnd()
{
    pauseUnlessFollowing();
    manualMoveTo(std::max(m_contentHeight, 0.0));
    resyncVoiceAfterMove();
    noteManualPosition();
    showToast(QStringLiteral("⇲ Fin"));
    peekHud();
}

void PrompterEngine::togglePlay()
{
    // Flipped first: every test of m_running below sees the new state.
    setRunning(!m_running);
    if (m_syncsTimedScrolling && !m_voiceOn) {
        const double pos = fractionalWord(m_offset);
        const double wps = timedWordsPerSecond();
        if (m_running) {
            // frameTimed derives the expected word from these three values: position plus elapsed
            // time times pace.
            setTimedAnchor(TimedAnchor{pos, wps, now()});
            emit playbackToggled(true, pos, wps);
        } else {
            setTimedAnchor(std::nullopt);
            emit playbackToggled(false, pos, std::nullopt);
        }
    } else {
        // Under the voice, or without timed sync, only the state is sent, with no position or
        // pace.
        emit playbackToggled(m_running, std::nullopt, std::nullopt);
    }
    if (m_running)
        showToast(m_offset == 0 && !m_voiceOn ? QStringLiteral("▶ Défilement lancé") : QStringLiteral("▶ Reprise"));
    else
        showToast(QStringLiteral("⏸ Pause"));
    peekHud();
}

void PrompterEngine::adjustSpeed(double delta)
{
    setSpeed(std::clamp(m_speed + delta, kMinSpeed, kMaxSpeed));
    log(QStringLiteral("speed"), {m_speed});
    if (m_timedAnchor && m_running) {
        const double pos = fractionalWord(m_offset);
        const double wps = timedWordsPerSecond();
        // Anchored afresh where the text is now, or the new pace would also count for the time
        // already read: after 10 s from word 0 at 2 words/s, a change to 3 would expect word 30
        // instead of 20.
        setTimedAnchor(TimedAnchor{pos, wps, now()});
        emit playbackToggled(true, pos, wps);
    }
    showToast(QStringLiteral("Vitesse : %1").arg(qint64(std::trunc(m_speed))));
    peekHud();
}

void PrompterEngine::adjustFontSize(int step)
{
    // Must precede the size change, since it notes the word being read in the present layout;
    // applyRelayoutAnchor then brings that word back.
    anchorReadingPosition();
    const bool shrink = step < 0;
    // Only the sign of step counts. Steps are 4 up to 24 and 8 above, the same both ways: 20, 24,
    // 32 going up, 32, 24, 20 going down.
    const double size = (shrink ? m_fontSize <= 24 : m_fontSize < 24) ? 4 : 8;
    setFontSize(std::clamp(shrink ? m_fontSize - size : m_fontSize + size, kMinFont, kMaxFont));
    peekHud();
}

void PrompterEngine::adjustColumnWidth(double delta)
{
    anchorReadingPosition();
    setColWidth(std::clamp(m_colWidth + delta, kMinColumn, kMaxColumn));
    showToast(QStringLiteral("Colonne : %1 px").arg(qint64(std::trunc(shownColumnWidth()))));
    peekHud();
}

void PrompterEngine::setReadingLine(double ratio)
{
    setCursorRatio(std::clamp(ratio, kMinReadingLine, kMaxReadingLine));
    peekReadingLine();
    if (m_voiceOn && m_targetOffset)
        setTargetOffset(m_offset);
    // Rounded to a hundredth first, so that 0.29 reads 29 % and not 28 %.
    showToast(QStringLiteral("Repère : %1%").arg(qint64(std::trunc(std::round(m_cursorRatio * 1e6) / 1e4))));
}

std::optional<double> PrompterEngine::measuredPace() const
{
    // Both thresholds keep the first moments from giving a wild pace, and the result stays above
    // zero for the division in remainingSeconds.
    if (m_elapsed > 1 && m_runDistance > 2)
        return m_runDistance / m_elapsed;
    return std::nullopt;
}

double PrompterEngine::remainingSeconds() const
{
    // Timed playback counts in words: 300 words, read up to 120 at 3 words/s, leave 60 s.
    if (m_timedAnchor && m_running && m_timedAnchor->wps > 0)
        return std::max(double(m_words->size()) - fractionalWord(m_offset), 0.0) / m_timedAnchor->wps;
    // Otherwise it counts in pixels, and the floor of 1 avoids dividing by zero: 3000 high, at
    // 600, with a pace of 30, leaves 80 s.
    const double pace = measuredPace().value_or(std::max(m_speed, 1.0));
    return std::max(std::max(m_contentHeight, 0.0) - m_offset, 0.0) / pace;
}

QString PrompterEngine::timeSummaryText() const
{
    // Computed once, so that the time left and the total agree; the total moves with the pace.
    const double remaining = remainingSeconds();
    return QStringLiteral("⏱ ") + minutesSecondsText(m_elapsed) + QStringLiteral(" écoulé · il reste ≈")
        + minutesSecondsText(remaining) + QStringLiteral(" · durée totale ≈") + minutesSecondsText(m_elapsed + remaining);
}

} // namespace lisorel
