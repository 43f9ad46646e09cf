/*
 * Passes values from tests straight to the private side of a PrompterEngine and keeps no state of
 * its own. Most functions call the engine's setter, so whatever that setter does besides storing
 * happens here too. A few skip the setters: the timed velocity and the last remote follow time are
 * written to their fields, and voice() and alignerState() hand out references into the engine's
 * follower. Each call passes on one value and checks nothing, so a test that needs a consistent
 * state must set all its parts itself.
 */
#pragma once

#include "engine/prompterengine.h"
#include "support/alignmentenginetestaccess.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace lisorel {

// Puts an engine in states that its operations reach only slowly (a long run,
// a spoken passage) or not yet: the engine sets these itself, so their setters
// are private.
struct PrompterEngineTestAccess {
    // Reading position and movement.
    static void setSpeed(PrompterEngine& engine, double value) { engine.setSpeed(value); }
    static void setFontSize(PrompterEngine& engine, double value) { engine.setFontSize(value); }
    static void setColWidth(PrompterEngine& engine, double value) { engine.setColWidth(value); }
    static void setCursorRatio(PrompterEngine& engine, double value) { engine.setCursorRatio(value); }
    static void setOffset(PrompterEngine& engine, double value) { engine.setOffset(value); }
    static void setRunning(PrompterEngine& engine, bool value) { engine.setRunning(value); }
    static void setManualScrolling(PrompterEngine& engine, bool value) { engine.setManualScrolling(value); }
    static void setElapsed(PrompterEngine& engine, double value) { engine.setElapsed(value); }
    static void setRunDistance(PrompterEngine& engine, double value) { engine.setRunDistance(value); }
    static void setContentHeight(PrompterEngine& engine, double value) { engine.setContentHeight(value); }
    // An empty optional goes through as it is, so a test can also set the state without a target.
    static void setTargetOffset(PrompterEngine& engine, std::optional<double> value) { engine.setTargetOffset(value); }

    // Script text and voice following.
    static void setSpeakers(PrompterEngine& engine, const std::vector<QString>& value) { engine.setSpeakers(value); }
    static void setVoiceOn(PrompterEngine& engine, bool value) { engine.setVoiceOn(value); }
    // No text and an empty text stay distinct here: std::nullopt is not turned into an empty
    // string. The error flag is separate and has its own setter below.
    static void setVoiceStatusText(PrompterEngine& engine, const std::optional<QString>& value)
    {
        engine.setVoiceStatusText(value);
    }
    static void setVoiceStatusIsError(PrompterEngine& engine, bool value) { engine.setVoiceStatusIsError(value); }
    static void setHighlightOn(PrompterEngine& engine, bool value) { engine.setHighlightOn(value); }
    // The index is not compared with the script's length here; the caller picks one that fits.
    static void setMatchedWordIndex(PrompterEngine& engine, int value) { engine.setMatchedWordIndex(value); }
    static void setHeardPreview(PrompterEngine& engine, const QString& value) { engine.setHeardPreview(value); }
    // A reference, not a copy: writes change the follower's data in place, with no engine setter
    // run, and it must not be kept longer than the engine.
    static VoiceTracking& voice(PrompterEngine& engine) { return engine.m_follower.m_voice; }
    // Dereferences the follower's aligner, so one must exist when this is called. The reference is
    // good only as long as that aligner.
    static AlignmentEngine::State& alignerState(PrompterEngine& engine)
    {
        return AlignmentEngineTestAccess::state(*engine.m_follower.m_aligner);
    }

    // Bar, toasts and camera vignette.
    static void setCameraDragOrigin(PrompterEngine& engine, const std::optional<QSizeF>& value)
    {
        engine.setCameraDragOrigin(value);
    }
    static void setHudPeek(PrompterEngine& engine, bool value) { engine.setHudPeek(value); }
    static void setToastMessage(PrompterEngine& engine, const std::optional<QString>& value)
    {
        engine.setToastMessage(value);
    }

    // Shared session and timed scrolling.
    static void setRemoteFollow(PrompterEngine& engine, bool value) { engine.setRemoteFollow(value); }
    static void setTimedAnchor(PrompterEngine& engine, const std::optional<TimedAnchor>& value)
    {
        engine.setTimedAnchor(value);
    }
    // Writes the field itself, unlike setTimedAnchor() above, so the anchor and the velocity are
    // set independently.
    static void setTimedVelocity(PrompterEngine& engine, std::optional<double> velocity)
    {
        engine.m_timedVelocity = velocity;
    }
    // Also a direct write; the time is stored as given, without reading a clock.
    static void setLastRemoteFollowTime(PrompterEngine& engine, double time) { engine.m_lastRemoteFollowTime = time; }

    // Recording.
    static void setCountdownValue(PrompterEngine& engine, std::optional<int> value) { engine.setCountdownValue(value); }
    static void setWithoutRecording(PrompterEngine& engine, bool value) { engine.setWithoutRecording(value); }
};

} // namespace lisorel
