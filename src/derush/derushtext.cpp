/*
 * Finds which words of a take's text belong to a moment or passage of the movie. trackFromJson and
 * trackFromPairs build the time track, whose points pair a time with a word index. The DerushText
 * constructor splits the text once into words and sentences; the lookups then go from a time
 * through wordIndex to a sentence or a range of words. readText picks the lookup that suits a
 * note, through the two functions that ReadTextLookups makes from a text.
 */
#include "derush/derushtext.h"

#include "engine/characters.h"
#include "script/scriptword.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

// Below U+0300 nothing joins a cluster except CR LF, so such a text is counted by
// units without the boundary finder.
bool unitsAreCharacters(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0300 || c.unicode() == u'\r')
            return false;
    return true;
}

qsizetype countCharacters(const QString& text)
{
    return unitsAreCharacters(text) ? text.size() : characterCount(text);
}

bool isClosingMark(QChar c)
{
    return c == QLatin1Char('"') || c == QChar(0x00BB) || c == QChar(0x201D) || c == QLatin1Char(')');
}

// Looks past quotes and brackets at both ends to the last real character: `fin.")` ends a
// sentence, while a word made only of such marks does not.
bool endsSentence(QStringView word)
{
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && isClosingMark(word.at(from)))
        ++from;
    while (to > from && isClosingMark(word.at(to - 1)))
        --to;
    if (from == to)
        return false;
    const QChar last = word.at(to - 1);
    return last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?') || last == QChar(0x2026);
}

} // namespace

namespace {

// Keeps only points with a finite time and a whole word index: 12.0 passes, 12.5 is dropped. The
// bound of 1e15 comes before the conversion, since converting a double too large for the integer
// type is undefined.
void addTrackPoint(TimeTrack& track, double time, double word)
{
    if (std::isfinite(time) && std::isfinite(word) && word == std::floor(word) && std::abs(word) <= 1e15)
        track.push_back({time, qsizetype(word)});
}

} // namespace

TimeTrack trackFromJson(const QJsonArray& array)
{
    TimeTrack track;
    track.reserve(size_t(array.size()));
    for (const QJsonValue& entry : array) {
        const QJsonArray pair = entry.toArray();
        // An entry that is no array becomes an empty one and fails the size test. Unusable entries
        // are skipped without refusing the rest, and elements after the second are ignored.
        if (pair.size() >= 2 && pair.at(0).isDouble() && pair.at(1).isDouble())
            addTrackPoint(track, pair.at(0).toDouble(), pair.at(1).toDouble());
    }
    return track;
}

TimeTrack trackFromPairs(const std::vector<std::array<double, 2>>& pairs)
{
    TimeTrack track;
    track.reserve(pairs.size());
    for (const auto& pair : pairs)
        addTrackPoint(track, pair[0], pair[1]);
    return track;
}

QString trimCharacters(const QString& text, QStringView set)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && set.contains(text.at(from)))
        ++from;
    while (to > from && set.contains(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QString collapseWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (ScriptWord::isWhiteSpace(c.unicode())) {
            // A space is only noted here and written before the next visible character, so none
            // appears at either end: "  a \n b " becomes "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += QLatin1Char(' ');
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

QString firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (unitsAreCharacters(text))
        return text.left(count);
    const auto ends = characterEnds(text);
    if (qsizetype(ends.size()) <= count)
        return text;
    // The end of the last character kept, so the cut never falls inside a cluster of several
    // units.
    return text.left(ends[size_t(count - 1)]);
}

QString lastCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (unitsAreCharacters(text))
        return text.right(count);
    const auto ends = characterEnds(text);
    if (qsizetype(ends.size()) <= count)
        return text;
    // Starts where the last character left out ends: with 5 characters and a count of 2, index 2
    // is the end of the third. The size test above keeps the index from going below 0.
    return text.mid(ends[ends.size() - size_t(count) - 1]);
}

DerushText::DerushText(QString text, TimeTrack track) : m_text(std::move(text)), m_track(std::move(track))
{
    // wordIndex searches by halves and needs ascending times. A sorted copy is made only when the
    // track is out of order, and m_track keeps the order given. Points of equal time stay in
    // sequence, so wordIndex finds the last of them.
    const auto byTime = [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; };
    if (!std::is_sorted(m_track.begin(), m_track.end(), byTime)) {
        m_reordered = m_track;
        std::stable_sort(m_reordered->begin(), m_reordered->end(), byTime);
    }
    const auto words = ScriptWord::tokenize(m_text);
    m_wordStarts.reserve(words.size());
    m_wordEnds.reserve(words.size());
    for (const ScriptWord& word : words) {
        m_wordStarts.push_back(word.start);
        m_wordEnds.push_back(word.end);
    }
    const qsizetype n = wordCount();
    qsizetype start = 0;
    // A sentence closes at the last word, at a word with final punctuation, or before a line
    // break. The words "Oui.", "Il", "part", then a line break and "Demain" give the sentences 0
    // to 0, 1 to 2 and 3 to 3.
    for (qsizetype w = 0; w < n; ++w) {
        const qsizetype end = m_wordEnds[size_t(w)];
        bool last = w == n - 1;
        if (!last && endsSentence(QStringView(m_text).mid(m_wordStarts[size_t(w)], end - m_wordStarts[size_t(w)])))
            last = true;
        // Reading word w + 1 is allowed only because the last word has already set the flag.
        if (!last && QStringView(m_text).mid(end, m_wordStarts[size_t(w + 1)] - end).contains(QLatin1Char('\n')))
            last = true;
        if (!last)
            continue;
        const qsizetype from = m_wordStarts[size_t(start)];
        // The id is the sentence's position in m_sentences.
        m_sentences.push_back({int(m_sentences.size()), start, w, collapseWhiteSpace(m_text.mid(from, end - from))});
        start = w + 1;
    }
}

// The word of the last point at or before t, or -1 ahead of the first point. With points (1.0, 0)
// and (2.5, 4), 2.0 gives 0, 2.5 gives 4 and 0.5 gives -1. The index may lie beyond the text, so
// callers check or clamp it.
qsizetype DerushText::wordIndex(double t) const
{
    const TimeTrack& track = ordered();
    const auto after = std::upper_bound(track.begin(), track.end(), t,
                                        [](double time, const TrackPoint& point) { return time < point.time; });
    if (after == track.begin())
        return -1;
    return std::prev(after)->word;
}

std::optional<double> DerushText::time(qsizetype w) const
{
    // Searched one by one, because word indexes need not rise with time. With the points (1.0, 0)
    // and (2.5, 4), word 1 gives 2.5 and word 5 gives none.
    for (const TrackPoint& point : ordered())
        if (point.word >= w)
            return point.time;
    return std::nullopt;
}

const DerushText::Sentence* DerushText::sentence(qsizetype w) const
{
    // Sentences follow each other without gap, so the one holding w is the last
    // that starts at or before it.
    if (w < 0 || w >= wordCount())
        return nullptr;
    const auto after = std::upper_bound(m_sentences.begin(), m_sentences.end(), w,
                                        [](qsizetype word, const Sentence& s) { return word < s.firstWord; });
    if (after == m_sentences.begin())
        return nullptr;
    return &*std::prev(after);
}

std::optional<int> DerushText::sentenceIdAt(double t) const
{
    const Sentence* s = sentence(wordIndex(t));
    if (!s)
        return std::nullopt;
    return s->id;
}

QString DerushText::sentenceText(double t) const
{
    const Sentence* s = sentence(wordIndex(t));
    if (!s)
        return {};
    if (countCharacters(s->text) <= 160)
        return s->text;
    // A sentence of 161 characters or more comes out as 158, the ellipsis included.
    return firstCharacters(s->text, 157) + QChar(0x2026);
}

QString DerushText::rangeReadText(double t, double t2) const
{
    const qsizetype i = wordIndex(t);
    const qsizetype j = wordIndex(t2);
    const qsizetype n = wordCount();
    // The passage ends before the first point of the track, or there is no text to quote.
    if (j < 0 || n == 0)
        return {};
    // Word i was already reached at t, so the passage starts with the next: i = 4 and j = 9 give
    // words 5 to 9. If the track goes back, i = 9 and j = 4 give 4 to 10. Clamping keeps indexes
    // beyond the text from reading outside the word lists.
    const qsizetype a = i + 1;
    const qsizetype first = std::clamp(std::min(a, j), qsizetype(0), n - 1);
    const qsizetype last = std::clamp(std::max(a, j), qsizetype(0), n - 1);
    const qsizetype from = m_wordStarts[size_t(first)];
    const QString range = collapseWhiteSpace(m_text.mid(from, m_wordEnds[size_t(last)] - from));
    if (countCharacters(range) <= 200)
        return range;
    // Two ends of 98 characters and the 3 between them make 199 at most, within the limit of 200.
    return trimCharacters(firstCharacters(range, 98), u" \t") + QStringLiteral(" … ")
        + trimCharacters(lastCharacters(range, 98), u" \t");
}

ReadTextLookups ReadTextLookups::of(std::shared_ptr<const DerushText> text)
{
    // Without a text both functions still exist and return nothing, so readText can call them
    // untested.
    if (!text)
        return {[](double) { return QString(); }, [](double, double) { return QString(); }};
    // Each function holds its own share of the text, which therefore lives as long as either of
    // them.
    return {[text](double t) { return text->sentenceText(t); },
            [text](double t, double t2) { return text->rangeReadText(t, t2); }};
}

QString readText(const DerushNote& note, const ReadTextLookups& lookups)
{
    if (!note.t)
        return {};
    if (note.isCutPassage())
        return lookups.range(*note.t, *note.t2);
    // Also covers a cut that has a start but no end.
    return lookups.point(*note.t);
}

} // namespace lisorel
