// Voice following: the follower's steps taken into the engine's state, and the
// switches of voice following and of the recognised word's colour.
#include "engine/prompterengine.h"

#include "engine/promptertextcontroller.h"

#include <QJsonArray>

#include <algorithm>

namespace lisorel {

// Gathers the layout and scroll state the follower needs for one step; hear and frame each get a
// fresh one, so they work from the current offset and target.
FollowedView PrompterEngine::followedView() const
{
    return FollowedView{geometry(),      m_offset,   m_targetOffset, m_viewportHeight,
                        m_contentHeight, m_fontSize, m_cursorRatio};
}

void PrompterEngine::takeFollowerPace()
{
    setWordsPerSecond(m_follower.wordsPerSecond());
    setVoiceHolding(m_follower.isHolding());
}

void PrompterEngine::handleHeard(const QString& text)
{
    log(QStringLiteral("heard"), {text});
    // The follower only reports what it decided; the engine's own state changes below, from the
    // returned step.
    const VoiceFollower::Heard step = m_follower.hear(text, now(), m_manualScrolling, followedView());
    setHeardPreview(step.preview);
    if (step.missed)
        log(QStringLiteral("miss"), {m_matchedWordIndex, step.hits, step.locked ? 1 : 0, step.freshWords});
    // Without a matched word only the preview and the journal change: position, pace and target
    // stay as they were.
    if (!step.word)
        return;
    const int index = *step.word;
    log(QStringLiteral("match"), {index, step.hits, step.jumpedBack ? 1 : 0});
    setMatchedWordIndex(index);
    takeFollowerPace();
    emit localVoicePosition(index, step.hits);
    // After a jump back the old target lies ahead of the reader, so it is dropped before the step
    // may set a new one.
    if (step.jumpedBack)
        setTargetOffset(std::nullopt);
    if (m_highlightOn)
        highlight(index);
    if (step.target)
        setTargetOffset(step.target);
    // A jump sets offset and target to the same place, replacing any target set just above, so no
    // scrolling is left to do.
    if (step.jumpTo) {
        setOffset(*step.jumpTo);
        setTargetOffset(step.jumpTo);
    }
}

void PrompterEngine::updatePace(int index)
{
    m_follower.notePace(index, now());
    takeFollowerPace();
}

void PrompterEngine::updateVoiceHold(double dt, double now)
{
    const FollowedReading reading{m_voiceOn, m_running, m_manualScrolling, m_matchedWordIndex};
    const VoiceFollower::Frame step = m_follower.frame(dt, now, reading, followedView());
    if (step.holdChanged) {
        // Set before the log line, which reads the updated member.
        setVoiceHolding(m_follower.isHolding());
        log(QStringLiteral("hold"), {m_voiceHolding ? 1 : 0});
    }
    if (step.coastWord)
        log(QStringLiteral("coast"), {*step.coastWord});
    if (step.target)
        setTargetOffset(step.target);
}

void PrompterEngine::putAlignerOn(int word) { m_follower.putOn(word); }

void PrompterEngine::syncAlignmentToReadingLine()
{
    // The word is taken from the scroll offset, not from the last match, so following starts where
    // the text now stands.
    const int w = wordIndex(m_offset);
    setMatchedWordIndex(w);
    putAlignerOn(w);
}

void PrompterEngine::resetVoiceTracking() { m_follower.restart(); }

void PrompterEngine::highlight(std::optional<int> word)
{
    // An index outside the words clears the colour just as no word does, which keeps wordRange
    // within the text.
    if (word && *word >= 0 && *word < int(m_words->size()))
        m_textController->highlightWord(wordRange(*word));
    else
        m_textController->highlightWord(std::nullopt);
}

void PrompterEngine::toggleVoice()
{
    // Flipped first: everything below reads the new state.
    setVoiceOn(!m_voiceOn);
    log(QStringLiteral("voice"), {m_voiceOn ? 1 : 0});
    setTargetOffset(std::nullopt);
    if (m_voiceOn) {
        m_follower.switchOn(now());
        syncAlignmentToReadingLine();
        showToast(QStringLiteral("🎙 Le texte suit ta voix"));
    } else {
        highlight(std::nullopt);
        setVoiceStatusText(std::nullopt);
        showToast(QStringLiteral("🎙 Suivi de la voix coupé"));
    }
    peekHud();
}

void PrompterEngine::toggleHighlight()
{
    setHighlightOn(!m_highlightOn);
    // Switching on colours nothing by itself; the next matched or remote word does.
    if (!m_highlightOn)
        highlight(std::nullopt);
    showToast(m_highlightOn ? QStringLiteral("🖍 Mot reconnu en couleur") : QStringLiteral("🖍 Mot reconnu sans couleur"));
    peekHud();
}

void PrompterEngine::voiceListening()
{
    setVoiceStatusText(QStringLiteral("🎙"));
    setVoiceStatusIsError(false);
}

void PrompterEngine::voiceFailed(const QString& description)
{
    log(QStringLiteral("status"), {QStringLiteral("error"), description});
    setVoiceStatusText(QStringLiteral("🎙 ") + description);
    setVoiceStatusIsError(true);
    // Switched off here rather than through toggleVoice, which would clear the status text just
    // set and show its own toast.
    if (m_voiceOn) {
        setVoiceOn(false);
        log(QStringLiteral("voice"), {0});
    }
    // Done even when voice was already off, so a failure leaves neither a target nor a coloured
    // word.
    setTargetOffset(std::nullopt);
    highlight(std::nullopt);
}

void PrompterEngine::clearVoiceFailure()
{
    // Only an error is cleared; the plain listening status stays.
    if (!m_voiceStatusIsError)
        return;
    setVoiceStatusText(std::nullopt);
    setVoiceStatusIsError(false);
}

QStringList PrompterEngine::scriptVocabulary() const { return lisorel::scriptVocabulary(m_sourceText); }

} // namespace lisorel
