/*
 * Finds what changed between versions of a text, merges two edits of a common base, and words
 * durations and edit places for display. One comparison of common beginnings and ends serves both
 * characters and words, and yields a single range even when several places changed. The merge
 * compares each side with the base and joins the edits when their base ranges do not overlap.
 */
#include "script/textcomparison.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace lisorel {

namespace {

// Longest common prefix, then the longest common suffix of what is left, so the
// two never overlap in the shorter sequence.
template <class Sequence, class Equal = std::equal_to<>>
EditRange commonEnds(const Sequence& oldSeq, const Sequence& newSeq, Equal equal = {})
{
    const int oldLength = int(oldSeq.size());
    const int newLength = int(newSeq.size());
    const int n = std::min(oldLength, newLength);
    int start = 0;
    while (start < n && equal(oldSeq[start], newSeq[start]))
        ++start;
    int suffix = 0;
    // The limit n - start keeps the suffix off the prefix: "aa" to "aaa" gives a prefix of 2, no
    // suffix, and the range {2, 2, 3}.
    while (suffix < n - start && equal(oldSeq[oldLength - 1 - suffix], newSeq[newLength - 1 - suffix]))
        ++suffix;
    return EditRange{start, oldLength - suffix, newLength - suffix};
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

EditRange changedRange(const QString& oldText, const QString& newText)
{
    EditRange r = commonEnds(QStringView(oldText), QStringView(newText));
    // Two emoji can share their high surrogate, so the prefix may stop inside a pair; stepping
    // back puts the whole character in the change.
    if (r.start > 0 && oldText.at(r.start - 1).isHighSurrogate())
        --r.start;
    // Likewise, a suffix that starts with a low surrogate gives that unit back to the change on
    // both sides.
    if (r.oldEnd < oldText.size() && r.newEnd < newText.size() && oldText.at(r.oldEnd).isLowSurrogate()) {
        ++r.oldEnd;
        ++r.newEnd;
    }
    return r;
}

EditRange wordDiff(const std::vector<QString>& oldWords, const std::vector<QString>& newWords)
{
    return commonEnds(oldWords, newWords, canonicallyEqual);
}

EditRange wordDiff(const QStringList& oldWords, const QStringList& newWords)
{
    return commonEnds(oldWords, newWords, canonicallyEqual);
}

std::optional<AttributedText> threeWayMerge(const AttributedText& base, const AttributedText& local,
                                            const AttributedText& remote)
{
    const QString& b = base.string();
    const QString& l = local.string();
    const QString& r = remote.string();
    if (canonicallyEqual(l, b))
        return remote;
    if (canonicallyEqual(r, b))
        return local;
    if (canonicallyEqual(r, l))
        return local;
    const EditRange le = changedRange(b, l);
    const EditRange re = changedRange(b, r);
    // mid() clamps, so a negative length gives an empty piece.
    if (re.start >= le.oldEnd) {
        // Before its own change the remote text equals the base. Base "a b c", local "A b c" and
        // remote "a b C" give "A", " b " and "C". When both insert at the same place, this branch
        // keeps both, local first.
        AttributedText out = local.mid(0, le.newEnd);
        out.append(base.mid(le.oldEnd, re.start - le.oldEnd));
        out.append(remote.mid(re.start, remote.length() - re.start));
        return out;
    }
    if (le.start >= re.oldEnd) {
        AttributedText out = remote.mid(0, re.newEnd);
        out.append(base.mid(re.oldEnd, le.start - re.oldEnd));
        out.append(local.mid(le.start, local.length() - le.start));
        return out;
    }
    return std::nullopt;
}

QString approxDurationText(double seconds)
{
    if (!std::isfinite(seconds) || !(seconds > 0))
        return QStringLiteral("\u2014");
    // The cap keeps the integer conversions defined for absurd durations.
    const double s = std::min(std::round(seconds), 9.0e15);
    // Seconds are rounded before the unit is chosen, so 59.6 shows as 1 min; 90 s rounds up to 2
    // min.
    if (s < 60)
        return QStringLiteral("\u2248 ") + QString::number(qint64(s)) + QStringLiteral(" s");
    return QStringLiteral("\u2248 ") + QString::number(qint64(std::round(s / 60))) + QStringLiteral(" min");
}

QString minutesSecondsText(double seconds)
{
    if (!std::isfinite(seconds) || !(seconds > 0))
        return QStringLiteral("00:00");
    // Rounding first lets 59.6 carry over to "01:00".
    const qint64 s = qint64(std::min(std::round(seconds), 9.0e15));
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

double readingTimeForWords(qsizetype wordCount) { return double(wordCount) / 150.0 * 60.0; }

int mapThroughChange(int position, const EditRange& change)
{
    if (position < change.start)
        return position;
    if (position < change.oldEnd)
        return change.newEnd;
    // For a pure insertion start equals oldEnd, so a position exactly there moves behind the new
    // text: 5 through {5, 5, 8} gives 8.
    return position + change.newEnd - change.oldEnd;
}

QString editPlaceText(EditPlace place)
{
    switch (place) {
    case EditPlace::Formatting:
        return QStringLiteral("mise en forme");
    case EditPlace::Above:
        return QStringLiteral("au-dessus");
    case EditPlace::Below:
        return QStringLiteral("en dessous");
    case EditPlace::Here:
        break;
    }
    return QStringLiteral("ici");
}

} // namespace lisorel
