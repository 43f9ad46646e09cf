// Voice following: partial transcripts to a follow target, pace, hold and coasting.
#include "engine/prompterengine.h"

#include "alignment/alignmentengine.h"
#include "engine/characters.h"
#include "engine/promptertextcontroller.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

constexpr int kPreviewWords = 8;
constexpr double kSpeechRecent = 1.0;   // speech within this keeps a hold going
constexpr double kCoastSpeech = 1.2;    // coasting needs speech this recent
constexpr double kCoastAfter = 1.8;     // and no accepted word for this long
constexpr double kCoastEvidence = 2.0;  // and strong evidence this recent
constexpr double kNewLineBurst = 1.2;   // full catch-up speed after a new line
constexpr int kVocabularyMinLength = 6;
constexpr int kVocabularySize = 100;

// The text cut at white space and line breaks, empty pieces dropped.
QStringList splitAtWhiteSpace(const QString& text)
{
    QStringList words;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && ScriptWord::isWhiteSpace(units[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !ScriptWord::isWhiteSpace(units[i]))
            ++i;
        if (i > start)
            words.push_back(text.mid(start, i - start));
    }
    return words;
}

bool startsWith(const QStringList& words, const QStringList& prefix)
{
    if (prefix.size() > words.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), words.begin());
}

// The words from `from` on, joined by single spaces.
QString joinFrom(const QStringList& words, qsizetype from)
{
    QString joined;
    for (qsizetype i = from; i < words.size(); ++i) {
        if (i > from)
            joined += QLatin1Char(' ');
        joined += words[i];
    }
    return joined;
}

bool isPunctuationOrSymbol(uint c) { return QChar::isPunct(char32_t(c)) || QChar::isSymbol(char32_t(c)); }

} // namespace

TranscriptDelta transcriptDelta(const QStringList& words, const std::optional<QStringList>& stale)
{
    if (!stale)
        return {words, std::nullopt};
    if (stale->size() < words.size() && startsWith(words, *stale))
        return {words.mid(stale->size()), stale};
    if (*stale == words)
        return {std::nullopt, stale};
    return {words, std::nullopt};
}

void PrompterEngine::updateHeardWords(const QString& text)
{
    // A partial transcript mostly grows at its end: only what follows the start
    // of the last word seen is cut again, so a long utterance costs no more
    // than its new words.
    QString lower = text.toLower();
    QStringList& words = m_voice.lastHeardWords;
    const qsizetype keep = m_heardTailStart;
    const bool extends = keep > 0 && keep <= lower.size() && m_heardWordsBeforeTail <= words.size()
        && QStringView(lower).left(keep) == QStringView(m_heardText).left(keep);
    if (!extends) {
        words = splitAtWhiteSpace(lower);
    } else {
        words.resize(m_heardWordsBeforeTail);
        words += splitAtWhiteSpace(lower.mid(keep));
    }
    // Where the last word starts (the end when the text ends in white space).
    qsizetype tail = lower.size();
    if (tail > 0 && !ScriptWord::isWhiteSpace(lower[tail - 1].unicode())) {
        while (tail > 0 && !ScriptWord::isWhiteSpace(lower[tail - 1].unicode()))
            --tail;
        m_heardWordsBeforeTail = words.size() - 1;
    } else {
        m_heardWordsBeforeTail = words.size();
    }
    m_heardTailStart = tail;
    m_heardText = std::move(lower);
}

void PrompterEngine::handleHeard(const QString& text)
{
    updateHeardWords(text);
    const QStringList& words = m_voice.lastHeardWords;
    log(QStringLiteral("heard"), {text});
    setHeardPreview(joinFrom(words, std::max<qsizetype>(words.size() - kPreviewWords, 0)));
    if (m_manualScrolling)
        return;

    TranscriptDelta delta = transcriptDelta(words, m_voice.staleHeardWords);
    m_voice.staleHeardWords = std::move(delta.stale);
    if (!delta.fresh || delta.fresh->isEmpty())
        return;
    const double t = now();
    m_voice.lastSpeechTime = t;

    // The aligner scores only the last six words that normalise to something:
    // the last two dozen are more than it ever looks at.
    const QStringList& fresh = *delta.fresh;
    const qsizetype from = std::max<qsizetype>(fresh.size() - 4 * AlignmentEngine::tailSize, 0);
    const std::optional<AlignmentEngine::Match> match = m_alignmentEngine->process(joinFrom(fresh, from));
    const int hits = int(m_alignmentEngine->lastBestHits);
    if (hits >= 3)
        m_voice.lastEvidenceTime = t;
    if (!match) {
        log(QStringLiteral("miss"), {m_matchedWordIndex, hits, m_alignmentEngine->lockRemaining > 0 ? 1 : 0,
                                     int(fresh.size())});
        return;
    }
    const int count = int(m_words->size());
    if (match->index < 0 || match->index >= count)
        return;
    const int index = int(match->index);
    log(QStringLiteral("match"), {index, hits, match->jumpedBack ? 1 : 0});
    setMatchedWordIndex(index);
    updatePace(index);
    if (onLocalVoicePosition)
        onLocalVoicePosition(index, hits);
    if (match->jumpedBack)
        setTargetOffset(std::nullopt);
    if (m_highlightOn)
        highlight(index);

    const std::optional<double> yA = wordTop(index);
    const std::optional<double> yN = wordTop(std::min(index + 1, count - 1));
    const std::optional<double> followed = followTarget(index);
    if (!yA || !yN || !followed)
        return;
    const double target = *followed;
    // Forward only, and not to a word far beyond the target on the same line
    // (a stray match): the next line's word moves it all the same below.
    if (!m_targetOffset || target <= *m_targetOffset + m_viewportHeight)
        setTargetOffset(std::max(m_targetOffset.value_or(target), target));
    if (*yN - *yA > 1.5 * m_fontSize) {
        m_voice.voiceFastUntil = t + kNewLineBurst;
        setTargetOffset(std::max(m_targetOffset.value_or(target), target));
    }
    if (match->jumpedBack && target - m_offset < -m_cursorRatio * m_viewportHeight) {
        // The passage read again lies above the view: go there at once.
        const double jumped = clampOffset(target);
        setOffset(jumped);
        setTargetOffset(jumped);
    }
}

void PrompterEngine::updatePace(int index)
{
    const double t = now();
    if (m_voice.paceSample) {
        if (m_voice.paceSample->index == index)
            return;
        const int d = index - m_voice.paceSample->index;
        const double dt = t - m_voice.paceSample->time;
        if (dt > 0.3 && dt < 4 && d >= 1 && d <= 12)
            setWordsPerSecond(std::clamp(0.3 * d / dt + 0.7 * m_wordsPerSecond, 1.2, 4.5));
    }
    m_voice.paceSample = PaceSample{index, t};
    m_voice.lastAcceptTime = t;
    m_voice.coastedWords = 0;
    m_voice.lastCoastIndex = -1;
    if (m_voiceHolding) {
        setVoiceHolding(false);
        m_alignmentEngine->strictMode = false;
    }
}

void PrompterEngine::updateVoiceHold(double dt, double now)
{
    const bool accepted = m_voice.lastAcceptTime > 0;
    const bool holding = m_voiceHolding
        ? m_voiceOn && accepted
        : m_voiceOn && accepted && now - m_voice.lastAcceptTime > holdDelay
            && now - m_voice.lastSpeechTime < kSpeechRecent;
    if (holding != m_voiceHolding) {
        setVoiceHolding(holding);
        log(QStringLiteral("hold"), {holding ? 1 : 0});
    }
    m_alignmentEngine->strictMode = m_voiceHolding;

    if (m_voiceOn && !m_words->empty()) {
        const int first = wordIndex(m_offset);
        const int last = std::max(first, wordIndex(m_offset + m_viewportHeight));
        m_alignmentEngine->visibleRange = AlignmentEngine::WordRange{first, last};
    } else {
        m_alignmentEngine->visibleRange.reset();
    }

    if (!(m_voiceOn && m_running && !m_manualScrolling && m_alignmentConfig.autoAdvanceEnabled && accepted
          && now - m_voice.lastSpeechTime < kCoastSpeech && now - m_voice.lastAcceptTime > kCoastAfter
          && now - m_voice.lastEvidenceTime < kCoastEvidence))
        return;
    m_voice.coastedWords =
        std::min(m_voice.coastedWords + dt * m_wordsPerSecond, double(m_alignmentConfig.autoAdvanceMaxWords));
    const int last = int(m_words->size()) - 1;
    const int i = std::min(m_matchedWordIndex + int(m_voice.coastedWords) + 1, last);
    if (i == m_voice.lastCoastIndex || i <= m_matchedWordIndex)
        return;
    m_voice.lastCoastIndex = i;
    log(QStringLiteral("coast"), {i});
    // The reader is taken to be on the word before i.
    if (const std::optional<double> target = followTarget(i - 1))
        setTargetOffset(std::max(m_targetOffset.value_or(*target), *target));
}

void PrompterEngine::putAlignerOn(int word) { m_alignmentEngine->resynchronize(word); }

void PrompterEngine::syncAlignmentToReadingLine()
{
    const int w = wordIndex(m_offset);
    setMatchedWordIndex(w);
    putAlignerOn(w);
}

void PrompterEngine::resetVoiceTracking()
{
    m_voice.lastAcceptTime = 0;
    m_voice.staleHeardWords = m_voice.lastHeardWords;
    m_alignmentEngine->lockAfterManualMove();
}

void PrompterEngine::highlight(std::optional<int> word)
{
    if (word && *word >= 0 && *word < int(m_words->size()))
        m_textController->highlightWord(wordRange(*word));
    else
        m_textController->highlightWord(std::nullopt);
}

void PrompterEngine::toggleVoice()
{
    setVoiceOn(!m_voiceOn);
    log(QStringLiteral("voice"), {m_voiceOn ? 1 : 0});
    setTargetOffset(std::nullopt);
    if (m_voiceOn) {
        m_voice.voiceStartTime = now();
        m_voice.voiceFastUntil = 0;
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
    if (!m_highlightOn)
        highlight(std::nullopt);
    showToast(m_highlightOn ? QStringLiteral("🖍 Mot reconnu en couleur") : QStringLiteral("🖍 Mot reconnu sans couleur"));
    peekHud();
}

QStringList PrompterEngine::scriptVocabulary() const
{
    struct Entry {
        QString word;
        qsizetype length;
    };
    std::vector<Entry> kept;
    QSet<QString> seen;
    for (const QString& piece : splitAtWhiteSpace(m_sourceText)) {
        const QList<uint> codes = piece.toUcs4();
        qsizetype begin = 0, end = codes.size();
        while (begin < end && isPunctuationOrSymbol(codes[begin]))
            ++begin;
        while (end > begin && isPunctuationOrSymbol(codes[end - 1]))
            --end;
        const QString word = QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()) + begin,
                                               end - begin);
        const qsizetype length = characterCount(word);
        if (length < kVocabularyMinLength)
            continue;
        const QString key = word.toLower().normalized(QString::NormalizationForm_C);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back({word, length});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.length > b.length; });
    QStringList vocabulary;
    for (std::size_t k = 0; k < kept.size() && k < std::size_t(kVocabularySize); ++k)
        vocabulary.push_back(kept[k].word);
    return vocabulary;
}

} // namespace lisorel
