#pragma once

#include "derush/derushnote.h"
#include "engine/characters.h"

#include <QJsonArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

// One entry of a take's time track: at `time` seconds into the movie the reader
// had reached word `word` of the take's text.
struct TrackPoint {
    double time = 0;
    qsizetype word = 0;
    bool operator==(const TrackPoint&) const = default;
};
using TimeTrack = std::vector<TrackPoint>;

// The track as stored ([[time, word], ...]); entries that are not two finite
// numbers with a whole word index (a hand-edited file) are skipped.
TimeTrack trackFromJson(const QJsonArray& array);
TimeTrack trackFromPairs(const std::vector<std::array<double, 2>>& pairs);

// Cut at white space (line breaks included), empty pieces dropped, the pieces
// joined with one space.
QString collapseWhiteSpace(const QString& text);
// text without the characters of `set` at either end.
QString trimCharacters(const QString& text, QStringView set);
// Cuts by character (grapheme cluster, engine/characters.h), so that an accent
// or an emoji is never split.
QString firstCharacters(const QString& text, qsizetype count);
QString lastCharacters(const QString& text, qsizetype count);

// A take's text cut into words and sentences, with its time track: which word
// was being read at a time of the movie, when a word was reached, and the short
// quotations of what was read at a note.
class DerushText {
public:
    struct Sentence {
        int id = 0;
        qsizetype firstWord = 0;
        qsizetype lastWord = 0; // inclusive
        QString text;           // white space collapsed
        bool operator==(const Sentence&) const = default;
    };

    // Words are the script's own (ScriptWord::tokenize), so track indexes match.
    DerushText(QString text, TimeTrack track);

    const QString& text() const { return m_text; }
    // The track as stored; the look-ups read it in time order.
    const TimeTrack& track() const { return m_track; }
    qsizetype wordCount() const { return qsizetype(m_wordStarts.size()); }
    const std::vector<Sentence>& sentences() const { return m_sentences; }

    // The word being read at t: the word of the last track entry at or before t; -1 for none.
    qsizetype wordIndex(double t) const;
    // When word w (or a later one) was first reached.
    std::optional<double> time(qsizetype w) const;
    const Sentence* sentence(qsizetype w) const;
    // The id of the sentence being read at t.
    std::optional<int> sentenceIdAt(double t) const;
    // The sentence being read at t, cut to 157 characters and "…" beyond 160.
    QString sentenceText(double t) const;
    // The words read from just after the one read at t up to the one read at t2,
    // cut in the middle with " … " beyond 200 characters.
    QString rangeReadText(double t, double t2) const;

private:
    // The track in time order (entries at one time in their stored order).
    const TimeTrack& ordered() const { return m_reordered ? *m_reordered : m_track; }

    QString m_text;
    TimeTrack m_track;
    std::optional<TimeTrack> m_reordered; // only for a track stored out of order
    std::vector<qsizetype> m_wordStarts;
    std::vector<qsizetype> m_wordEnds;
    std::vector<Sentence> m_sentences;
};

// The two look-ups that quote what was read: at a time, and during a passage.
struct ReadTextLookups {
    std::function<QString(double t)> point;
    std::function<QString(double t, double t2)> range;

    // Those of a take's text; empty quotations without one.
    static ReadTextLookups of(std::shared_ptr<const DerushText> text);
};

// The quotation of what was read at a note: nothing without a time, the passage
// for a cut passage, the sentence at its time otherwise.
QString readText(const DerushNote& note, const ReadTextLookups& lookups);

} // namespace lisorel
