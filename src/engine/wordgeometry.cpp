/*
 * Converts between word positions and content y, asking the layout for word tops on each call and
 * storing nothing. The searches by y bisect over top(), so they need tops that never decrease from
 * one word to the next. fractionalWord() and offsetForWord() interpolate within one lineSpan() in
 * opposite directions.
 */
#include "engine/wordgeometry.h"

#include "engine/textgeometry.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
// Bounds the layout queries of lineSpan() in each direction; a longer line is cut to the part
// around the word.
constexpr int kSpanScan = 80;
constexpr double kSameLine = 1.0;
} // namespace

std::optional<double> WordGeometry::top(int i) const
{
    if (!m_layout || i < 0 || i >= count())
        return std::nullopt;
    const ScriptWord& word = m_words[std::size_t(i)];
    return m_layout->yPosition(word.start, word.length());
}

std::optional<double> WordGeometry::readingOffset(int i) const
{
    const std::optional<double> t = top(i);
    if (!t)
        return std::nullopt;
    return *t + readingLineDrop();
}

int WordGeometry::wordIndex(double y) const
{
    const int n = count();
    if (n < 2)
        return 0;
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const std::optional<double> t = top(mid);
        // A missing top counts as above a positive y, so without layout such a y ends at the last
        // word.
        if (t ? *t < y : y > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < 1)
        return 0;
    const double here = top(lo).value_or(0);
    const double before = top(lo - 1).value_or(0);
    // Between two lines, lo starts the lower one and lo - 1 ends the upper: tops 0, 0, 40, 40 give
    // word 1 for y = 15 and word 2 for y = 20.
    return std::abs(here - y) > std::abs(before - y) ? lo - 1 : lo;
}

int WordGeometry::lastWordAtOrAbove(double y) const
{
    // First word whose top lies below y; a missing top counts as below for y ≤ 0.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const std::optional<double> t = top(mid);
        if (t ? *t <= y : y > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::max(lo - 1, 0);
}

std::optional<LineSpan> WordGeometry::lineSpan(int i) const
{
    const int n = count();
    if (i < 0 || i >= n)
        return std::nullopt;
    const std::optional<double> own = top(i);
    if (!own)
        return std::nullopt;
    const double t = *own;

    int first = i;
    for (int steps = 0; first > 0 && steps < kSpanScan; ++steps) {
        const std::optional<double> previous = top(first - 1);
        if (!previous || std::abs(*previous - t) >= kSameLine)
            break;
        --first;
    }
    int next = i + 1;
    const int limit = std::min(n, i + kSpanScan);
    while (next < limit) {
        const std::optional<double> following = top(next);
        if (!following || std::abs(*following - t) >= kSameLine)
            break;
        ++next;
    }
    double nextTop = t + 1.35 * m_fontSize;
    if (next < n)
        if (const std::optional<double> following = top(next))
            nextTop = *following;
    // Keeps the height at least 1, so fractionalWord() never divides by zero, even when the scan
    // stopped inside a line and the following top equals t.
    nextTop = std::max(nextTop, t + 1);
    return LineSpan{first, next, t, nextTop};
}

double WordGeometry::fractionalWord(double y) const
{
    if (count() == 0)
        return 0;
    const double g = y - readingLineDrop();
    // The line that contains g: its fraction then runs from 0 at its top to 1 at
    // the next line's top, so the position never jumps, one-word lines included.
    const int m = lastWordAtOrAbove(g);
    const std::optional<LineSpan> span = lineSpan(m);
    if (!span)
        return m;
    double u = (g - span->top) / (span->nextTop - span->top);
    u = u > 0 ? std::min(u, 1.0) : 0.0;
    // With words 10 to 14 on a line from 100 to 140, g = 120 gives u = 0.5 and position 12.5.
    return span->first + u * (span->next - span->first);
}

double WordGeometry::offsetForWord(double p, double current) const
{
    const int n = count();
    if (n == 0)
        return 0;
    // fractionalWord() can return n at the end of the text; that comes back to the last word here.
    const double d = std::clamp(p, 0.0, double(n - 1));
    const std::optional<LineSpan> span = lineSpan(int(std::floor(d)));
    if (!span)
        return current;
    const int k = span->next - span->first >= 2 ? span->next - span->first : 1;
    const double f = std::clamp((d - span->first) / k, 0.0, 1.0);
    return span->top + (span->nextTop - span->top) * f + readingLineDrop();
}

double WordGeometry::pixelsPerWord(int i, int n) const
{
    const int words = count();
    const double fallback = 0.4 * m_fontSize;
    if (words < 2)
        return fallback;
    // Near the end the window shrinks: 100 words, i = 99 and n = 10 span 94 to 99, so the division
    // is by 5.
    const int a = std::clamp(i - n / 2, 0, words - 2);
    const int b = std::min(a + n, words - 1);
    const std::optional<double> ta = top(a);
    const std::optional<double> tb = top(b);
    // A window within one line has equal tops and takes the fallback, not a pace of zero.
    if (ta && tb && *ta < *tb)
        return (*tb - *ta) / (b - a);
    return fallback;
}

} // namespace lisorel
