// The frame loop and the word geometry of the reading engine.
#include "engine/prompterengine.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
const QString kEndOfText = QStringLiteral("⇲ Fin du texte");

double roundTo2(double x) { return std::round(x * 100) / 100; }
} // namespace

void PrompterEngine::measureContentHeight() { setContentHeight(m_geometry ? m_geometry->usedHeight() : 0); }

void PrompterEngine::tick(double dt, double now)
{
    // A frame never counts for more than a tenth of a second, nor for less than nothing.
    dt = dt >= 0 ? std::min(dt, 0.1) : 0.0;
    // Measured first, so that no clamp of this frame, in timed playback too,
    // works against the height of an older layout.
    measureContentHeight();
    applyRelayoutAnchor(now);
    if (m_remoteFollow && !m_voiceOn && now - m_lastRemoteFollowTime > remoteFollowTimeout) {
        setRemoteFollow(false);
        setTargetOffset(std::nullopt);
    }
    updateVoiceHold(dt, now);
    if (m_timedAnchor && m_running && !m_voiceOn && !m_remoteFollow && !m_manualScrolling) {
        frameTimed(dt, now);
    } else {
        m_timedVelocity.reset();
        m_timedBase.reset();
        frameGeneral(dt, now);
    }
    // Cheap unless the layout changed; kept current in timed playback too, so a
    // screen that joins a playing room gets its minimap.
    rebuildMinimap();
}

void PrompterEngine::frameTimed(double dt, double now)
{
    const TimedAnchor anchor = *m_timedAnchor;
    if (!m_timedBase || m_timedBase->time != anchor.time) {
        const double px = pixelsPerWord(int(anchor.pos), 200) * anchor.wps;
        m_timedBase = TimedBase{anchor.time, px};
        if (!m_timedVelocity)
            m_timedVelocity = px;
    }
    const double expected = anchor.pos + (now - anchor.time) * anchor.wps;
    const double base = m_timedBase->px;
    const double target = timedTarget(expected);
    const double err = target - m_offset;

    double next = m_offset;
    if (std::abs(err) > m_viewportHeight) {
        next = target;
        m_timedVelocity = base;
    } else {
        const double desired = std::min(2.5 * base, std::max(err + base, 0.0));
        const double current = m_timedVelocity.value_or(base);
        const double v = current + (desired - current) * std::min(2 * dt, 1.0);
        m_timedVelocity = v;
        next = m_offset + std::max(v, 0.0) * dt;
    }
    // The entry compares the expected position with the one this frame moved
    // to, before the end of the text holds it back.
    if (now - m_lastSyncLog >= 1) {
        m_lastSyncLog = now;
        log(QStringLiteral("sync"), {roundTo2(expected), roundTo2(fractionalWord(next))});
    }
    next = std::clamp(next, 0.0, std::max(m_contentHeight, 0.0));
    setOffset(next);
    setElapsed(m_elapsed + dt);
    if (m_contentHeight > 0 && m_offset >= m_contentHeight - 0.5) {
        setRunning(false);
        setTimedAnchor(std::nullopt);
        showToast(kEndOfText);
    }
}

double PrompterEngine::timedTarget(double position) const
{
    // The position after the last word runs on to the end of the text, where
    // the playback stops: the last word's own offset lies short of that end by
    // the rest of its line, where the servo would settle for good.
    const double last = double(m_words->size()) - 1;
    if (m_words->empty() || !(position > last))
        return offsetForWord(position);
    const double from = offsetForWord(last);
    const double end = std::max(m_contentHeight, from);
    return from + (end - from) * std::min(position - last, 1.0);
}

void PrompterEngine::frameGeneral(double dt, double now)
{
    const bool following = m_voiceOn || m_remoteFollow;
    const double before = m_offset;
    double candidate = m_offset;
    if (!m_running || m_manualScrolling) {
        candidate = m_offset;
    } else if (following && !m_targetOffset) {
        candidate = m_offset;
    } else if (following) {
        const double e = *m_targetOffset - m_offset;
        const double cap =
            catchUpCap(e >= 0 ? m_settings.catchUpForward() : m_settings.catchUpBackward(), m_fontSize);
        const bool urgent = std::abs(e) > m_scrollEngine.fastThreshold
            || m_follower.followsAtCap(now, m_scrollEngine.startupFastWindow);
        const double s = urgent ? cap : std::min(cap, std::max(3 * std::abs(e), m_scrollEngine.slowSpeed));
        if (std::isinf(s))
            candidate = *m_targetOffset;
        else
            candidate = m_offset + std::clamp(e, -s * dt, s * dt);
    } else {
        candidate = m_offset + m_speed * dt;
    }
    const double next = std::clamp(candidate, 0.0, std::max(m_contentHeight, 0.0));
    if (next != m_offset)
        setOffset(next);

    if (m_running && !m_manualScrolling) {
        setElapsed(m_elapsed + dt);
        setRunDistance(m_runDistance + std::max(next - before, 0.0));
        // While the text follows a voice or a peer it never stops by itself.
        if (!m_voiceOn && !m_remoteFollow && m_contentHeight > 0 && m_offset >= m_contentHeight - 0.5) {
            setRunning(false);
            showToast(kEndOfText);
        }
    }
}

// --- Word geometry ------------------------------------------------------------------

TextRange PrompterEngine::wordRange(int wordIndex) const
{
    const ScriptWord& word = m_words->at(std::size_t(wordIndex));
    return TextRange{word.start, word.length()};
}

int PrompterEngine::wordIndex(std::optional<double> y) const { return geometry().wordIndex(y.value_or(m_offset)); }

void PrompterEngine::anchorReadingPosition()
{
    if (m_relayoutAnchor)
        m_relayoutAnchor->until = now() + relayoutHold;
    else
        m_relayoutAnchor = RelayoutAnchor{fractionalWord(m_offset), now() + relayoutHold, std::nullopt, m_offset};
}

void PrompterEngine::applyRelayoutAnchor(double now)
{
    if (!m_relayoutAnchor)
        return;
    if (m_relayoutAnchor->shownBefore) {
        // The words are the new text's, the lines still the old one's: the
        // reader stays where they were, however long the new layout takes.
        if (m_geometry && m_geometry->textVersion() == *m_relayoutAnchor->shownBefore) {
            setOffset(m_relayoutAnchor->heldOffset);
            setTargetOffset(std::nullopt);
            return;
        }
        m_relayoutAnchor->shownBefore.reset();
        m_relayoutAnchor->until = now + relayoutHold;
    }
    if (m_relayoutAnchor->until <= now || m_words->empty()) {
        m_relayoutAnchor.reset();
        return;
    }
    const double limit = std::max(m_contentHeight, 0.0);
    setOffset(std::clamp(offsetForWord(m_relayoutAnchor->position), 0.0, limit));
    if (m_voiceOn || m_remoteFollow) {
        if (const std::optional<double> target = followTarget(m_matchedWordIndex)) {
            setTargetOffset(target);
            return;
        }
    }
    setTargetOffset(std::nullopt);
}

void PrompterEngine::rebuildMinimap()
{
    if (!m_settings.showMinimap() || !m_geometry)
        return;
    const int version = m_geometry->textVersion();
    if (version <= 0)
        return;
    const long long height = std::isfinite(m_contentHeight) ? std::llround(m_contentHeight) : 0;
    const MinimapKey key{version, m_colWidth, m_fontSize, height};
    if (m_minimapKey == key)
        return;
    m_minimapKey = key;
    setMinimapLines(m_geometry->lineFragments());
    ++m_minimapVersion;
}

} // namespace lisorel
