/*
 * Turns the growing transcript of a reader's speech into the word being read and the scroll offset
 * to aim for. hear() takes each transcript, passes only its fresh words to the aligner and notes
 * accepted words, while frame() runs between them to hold, or to coast ahead at the measured pace.
 * Both work on the times kept in m_voice, so their `now` values must come from the same clock.
 * After a reload or restart, words already heard are marked stale so they are not matched a second
 * time.
 */
#include "engine/voicefollower.h"

#include "alignment/alignmentengine.h"
#include "engine/characters.h"
#include "script/scriptword.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

constexpr int kPreviewWords = 8;
constexpr double kSpeechRecent = 1.0;  // speech within this keeps a hold going
constexpr double kCoastSpeech = 1.2;   // coasting needs speech this recent
constexpr double kCoastAfter = 1.8;    // and no accepted word for this long
constexpr double kCoastEvidence = 2.0; // and strong evidence this recent
constexpr double kNewLineBurst = 1.2;  // full catch-up speed after a new line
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
    // The size test is also what keeps std::equal from reading past the end of words.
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
    // Stale words are those heard before the last restart or reload. With "un deux" stale, "un
    // deux trois" gives only "trois" and "un deux" gives nothing. Any transcript that no longer
    // starts with the stale words, such as "quatre" or a shortened "un", is fresh as a whole and
    // the stale words are forgotten.
    if (!stale)
        return {words, std::nullopt};
    if (stale->size() < words.size() && startsWith(words, *stale))
        return {words.mid(stale->size()), stale};
    if (*stale == words)
        return {std::nullopt, stale};
    return {words, std::nullopt};
}

QStringList scriptVocabulary(const QString& sourceText)
{
    struct Entry {
        QString word;
        qsizetype length;
    };
    std::vector<Entry> kept;
    QSet<QString> seen;
    // Punctuation and symbols are removed from both ends only, so "«Bonjour,»" gives "Bonjour"
    // while an apostrophe inside a word stays.
    for (const QString& piece : splitAtWhiteSpace(sourceText)) {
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
        // Case and the way accents are encoded do not make a new word; the spelling met first is
        // the one kept.
        const QString key = word.toLower().normalized(QString::NormalizationForm_C);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back({word, length});
    }
    // Longest first, so the limit drops the shortest words. The stable sort leaves words of equal
    // length in script order.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.length > b.length; });
    QStringList vocabulary;
    for (std::size_t k = 0; k < kept.size() && k < std::size_t(kVocabularySize); ++k)
        vocabulary.push_back(kept[k].word);
    return vocabulary;
}

std::optional<double> followTarget(const WordGeometry& geometry, int word, double contentHeight)
{
    // The aim is the word after the one just read, so the text starts moving to the next line as
    // soon as the last word of a line is heard. The last word has no successor and aims at itself.
    const int next = std::clamp(word + 1, 0, std::max(geometry.count() - 1, 0));
    const std::optional<double> target = geometry.readingOffset(next);
    if (!target)
        return std::nullopt;
    return std::min(*target, std::max(contentHeight, 0.0));
}

VoiceFollower::VoiceFollower() : m_aligner(std::make_unique<AlignmentEngine>()) {}

VoiceFollower::~VoiceFollower() = default;

// Starts on a new text with nothing heard. Setting the tail start to zero makes the next
// transcript be cut in full.
void VoiceFollower::load(const std::vector<ScriptWord>& words, const AlignmentConfig& config)
{
    m_aligner->setConfig(config);
    m_aligner->load(words);
    m_voice.lastHeardWords.clear();
    m_voice.staleHeardWords.reset();
    m_heardText.clear();
    m_heardTailStart = m_heardWordsBeforeTail = 0;
}

// Replaces the text while the reader goes on from `word`. The transcript may keep growing, so what
// it holds already is marked stale instead of being cleared.
void VoiceFollower::reload(const std::vector<ScriptWord>& words, int word)
{
    m_aligner->load(words);
    m_aligner->resynchronize(word);
    m_voice.staleHeardWords = m_voice.lastHeardWords;
}

void VoiceFollower::setConfig(const AlignmentConfig& config) { m_aligner->setConfig(config); }

void VoiceFollower::cutHeardWords(const QString& text)
{
    // A partial transcript mostly grows at its end: only what follows the start
    // of the last word seen is cut again, so a long utterance costs no more
    // than its new words.
    QString lower = text.toLower();
    // Between calls, the first m_heardTailStart units of m_heardText hold exactly
    // m_heardWordsBeforeTail words. After "bonjour tout le mon" these are 16 and 3; when "bonjour
    // tout le monde entier" follows, three words are kept and only "monde entier" is cut. The
    // offsets refer to the lower-case text, whose length can differ from the original.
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
        // The last word may still be growing, so it is left out of the words kept and will be cut
        // again.
        m_heardWordsBeforeTail = words.size() - 1;
    } else {
        m_heardWordsBeforeTail = words.size();
    }
    m_heardTailStart = tail;
    m_heardText = std::move(lower);
}

VoiceFollower::Heard VoiceFollower::hear(const QString& text, double now, bool manualScrolling,
                                         const FollowedView& view)
{
    cutHeardWords(text);
    const QStringList& words = m_voice.lastHeardWords;
    Heard step;
    step.preview = joinFrom(words, std::max<qsizetype>(words.size() - kPreviewWords, 0));
    // While the user scrolls by hand the words are still recorded and previewed, but nothing is
    // matched. A restart() afterwards marks them stale along with the rest.
    if (manualScrolling)
        return step;

    TranscriptDelta delta = transcriptDelta(words, m_voice.staleHeardWords);
    m_voice.staleHeardWords = std::move(delta.stale);
    // A transcript that brings no new words does not count as speech, so lastSpeechTime keeps its
    // value.
    if (!delta.fresh || delta.fresh->isEmpty())
        return step;
    m_voice.lastSpeechTime = now;

    // The aligner scores only the last six words that normalise to something:
    // the last two dozen are more than it ever looks at.
    const QStringList& fresh = *delta.fresh;
    const qsizetype from = std::max<qsizetype>(fresh.size() - 4 * AlignmentEngine::tailSize, 0);
    const std::optional<AlignmentEngine::Match> match = m_aligner->process(joinFrom(fresh, from));
    step.missed = !match;
    step.freshWords = int(fresh.size());
    step.hits = int(m_aligner->lastBestHits());
    step.locked = m_aligner->isLocked();
    // Three hits count as evidence even when the aligner accepted no match: this is what lets
    // frame() coast while the reader is probably still on the text.
    if (step.hits >= 3)
        m_voice.lastEvidenceTime = now;
    const int count = view.geometry.count();
    if (!match || match->index < 0 || match->index >= count)
        return step;
    const int index = int(match->index);
    step.word = index;
    step.jumpedBack = match->jumpedBack;
    // The pace is noted before the geometry is consulted, so an accepted word counts even when it
    // has no position yet.
    notePace(index, now);

    const std::optional<double> yA = view.geometry.top(index);
    const std::optional<double> yN = view.geometry.top(std::min(index + 1, count - 1));
    const std::optional<double> followed = followTarget(view.geometry, index, view.contentHeight);
    if (!yA || !yN || !followed)
        return step;
    const double target = *followed;
    // Normally the earlier target is a floor, so the text does not move back. After a jump back
    // there is no floor and the target may go up.
    const std::optional<double> before = match->jumpedBack ? std::nullopt : view.targetOffset;
    // Forward only, and not to a word far beyond the target on the same line
    // (a stray match): the next line's word moves it all the same below.
    if (!before || target <= *before + view.viewportHeight)
        step.target = std::max(before.value_or(target), target);
    // The next word lies clearly lower, so the word heard ends its line. With a previous target of
    // 100 and a viewport of 500, a target of 700 was refused just above as too far; here it is
    // accepted, and followsAtCap() holds true for the length of the burst.
    if (*yN - *yA > 1.5 * view.fontSize) {
        m_voice.voiceFastUntil = now + kNewLineBurst;
        step.target = std::max(step.target.value_or(before.value_or(target)), target);
    }
    // With a viewport of 600 and a ratio of 0.3 the limit is 180: a target 200 above the current
    // offset is reached by a jump, while one 100 above only sets the ordinary target.
    if (match->jumpedBack && target - view.offset < -view.cursorRatio * view.viewportHeight)
        step.jumpTo = std::clamp(target, 0.0, std::max(view.contentHeight, 0.0));
    return step;
}

void VoiceFollower::notePace(int word, double now)
{
    // Hearing the same word again changes nothing, so the time since the last accepted word keeps
    // running from its first acceptance.
    if (m_voice.paceSample) {
        if (m_voice.paceSample->index == word)
            return;
        const int d = word - m_voice.paceSample->index;
        const double dt = now - m_voice.paceSample->time;
        // Only a plausible step forward changes the pace; long pauses, big leaps and steps back do
        // not. Four words in 2 seconds with an earlier pace of 3 give 0.3 * 2 + 0.7 * 3 = 2.7
        // words per second.
        if (dt > 0.3 && dt < 4 && d >= 1 && d <= 12)
            m_wordsPerSecond = std::clamp(0.3 * d / dt + 0.7 * m_wordsPerSecond, 1.2, 4.5);
    }
    m_voice.paceSample = PaceSample{word, now};
    m_voice.lastAcceptTime = now;
    // Coasting is counted from the last accepted word, so a new one starts it again from zero.
    m_voice.coastedWords = 0;
    m_voice.lastCoastIndex = -1;
    if (m_holding) {
        m_holding = false;
        m_aligner->setStrictMode(false);
    }
}

VoiceFollower::Frame VoiceFollower::frame(double dt, double now, const FollowedReading& reading,
                                          const FollowedView& view)
{
    Frame step;
    // Zero means that no word has been accepted since the start or the last restart(); neither a
    // hold nor coasting can begin then.
    const bool accepted = m_voice.lastAcceptTime > 0;
    // Recent speech is needed only to begin a hold. Once begun, it lasts until a word is accepted,
    // the voice is switched off or restart() is called, even if the reader falls silent.
    const bool holding = m_holding ? reading.voiceOn && accepted
                                   : reading.voiceOn && accepted && now - m_voice.lastAcceptTime > holdDelay
            && now - m_voice.lastSpeechTime < kSpeechRecent;
    if (holding != m_holding) {
        m_holding = holding;
        step.holdChanged = true;
    }
    m_aligner->setStrictMode(m_holding);

    const int count = view.geometry.count();
    if (reading.voiceOn && count > 0) {
        const int first = view.geometry.wordIndex(view.offset);
        // The maximum keeps the range from being reversed when the lookup at the bottom edge gives
        // an earlier word than the one at the top.
        const int last = std::max(first, view.geometry.wordIndex(view.offset + view.viewportHeight));
        m_aligner->setVisibleRange(AlignmentEngine::WordRange{first, last});
    } else {
        m_aligner->setVisibleRange(std::nullopt);
    }

    const AlignmentConfig& config = m_aligner->config();
    // Coasting bridges words the recogniser missed while the reader goes on. With the last word
    // accepted at 10.0 and speech and evidence at 11.5, it runs at 12.0: speech is 0.5 old,
    // acceptance 2.0 and evidence 0.5.
    if (!(reading.voiceOn && reading.running && !reading.manualScrolling && config.autoAdvanceEnabled && accepted
          && now - m_voice.lastSpeechTime < kCoastSpeech && now - m_voice.lastAcceptTime > kCoastAfter
          && now - m_voice.lastEvidenceTime < kCoastEvidence))
        return step;
    // From matched word 20 at 3 words per second, the first frame proposes word 21 and word 22
    // follows about a third of a second later. A maximum of 3 coasted words stops it at 24.
    m_voice.coastedWords = std::min(m_voice.coastedWords + dt * m_wordsPerSecond, double(config.autoAdvanceMaxWords));
    const int i = std::min(reading.matchedWord + int(m_voice.coastedWords) + 1, count - 1);
    // A word is proposed once, not on every frame, and nothing is proposed past the end of the
    // text.
    if (i == m_voice.lastCoastIndex || i <= reading.matchedWord)
        return step;
    m_voice.lastCoastIndex = i;
    step.coastWord = i;
    // The reader is taken to be on the word before i.
    if (const std::optional<double> target = followTarget(view.geometry, i - 1, view.contentHeight))
        step.target = std::max(view.targetOffset.value_or(*target), *target);
    return step;
}

// Moves only the aligner. Unlike restart() and reload(), it leaves the heard words and the times
// as they are.
void VoiceFollower::putOn(int word) { m_aligner->resynchronize(word); }

// Clearing the accept time stops holding and coasting until a word is accepted again, and the
// words heard before this point are not matched any more.
void VoiceFollower::restart()
{
    m_voice.lastAcceptTime = 0;
    m_voice.staleHeardWords = m_voice.lastHeardWords;
    m_aligner->lockAfterManualMove();
}

void VoiceFollower::switchOn(double now)
{
    m_voice.voiceStartTime = now;
    // A burst left from before the voice was switched off must not carry over.
    m_voice.voiceFastUntil = 0;
}

bool VoiceFollower::followsAtCap(double now, double startupWindow) const
{
    // True for `startupWindow` seconds after the voice is switched on, and during the burst that
    // follows a line change.
    return now - m_voice.voiceStartTime < startupWindow || now < m_voice.voiceFastUntil;
}

} // namespace lisorel
