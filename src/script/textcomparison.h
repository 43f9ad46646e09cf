#pragma once

#include "script/attributedtext.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lisorel {

// old[start, oldEnd) was replaced by new[start, newEnd).
struct EditRange {
    int start = 0;
    int oldEnd = 0;
    int newEnd = 0;
    bool operator==(const EditRange&) const = default;
};

// Where a position of the old text lands once old[start, oldEnd) became
// new[start, newEnd): before the change it stays, inside it goes to the end of
// the new part, after it moves by the difference in length.
int mapThroughChange(int position, const EditRange& change);

// Where an edit of a shared text lies for the person reading it, relative to the
// reading position (or the caret): only the formatting changed, the changed words
// are above, below, or at the position.
enum class EditPlace { Formatting, Above, Below, Here };

// The French word a notice uses for it: "mise en forme", "au-dessus", "en dessous", "ici".
QString editPlaceText(EditPlace place);

// Common prefix and suffix over UTF-16 units, widened so that no surrogate pair is split.
EditRange changedRange(const QString& oldText, const QString& newText);

// Common prefix and suffix over word texts (canonically equivalent words are equal);
// the result is in word indexes.
EditRange wordDiff(const std::vector<QString>& oldWords, const std::vector<QString>& newWords);
EditRange wordDiff(const QStringList& oldWords, const QStringList& newWords);

// Combines a local and a remote edit of `base`. Only the plain strings are compared
// (canonically equivalent strings are equal); none when the two edits overlap.
std::optional<AttributedText> threeWayMerge(const AttributedText& base, const AttributedText& local,
                                            const AttributedText& remote);

// "≈ 45 s", "≈ 2 min", or "—" for a duration that is not positive and finite.
QString approxDurationText(double seconds);
// "MM:SS" with minutes unbounded ("62:05"), "00:00" for a duration that is not positive.
QString minutesSecondsText(double seconds);

// Seconds to read `wordCount` words aloud at 150 words a minute.
double readingTimeForWords(qsizetype wordCount);

} // namespace lisorel
