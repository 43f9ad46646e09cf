/*
 * Formats times and durations for the review window and the exports. Values pass through
 * nonNegative and are rounded before they are split into hours, minutes, seconds or frames, so a
 * carry reaches the larger unit. The timecode functions share framesAt and timecodeOfFrames, which
 * lets the edit list do its sums in whole frames and format them afterwards.
 */
#include "derush/timetexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lisorel {

namespace {

// Far beyond any movie, still exact in a double and in a long long.
constexpr double kLargestWhole = 1e15;

// Times below 0 count as 0 (also -0, which would print as "-0.0").
double nonNegative(double x) { return x > 0 ? x : 0.0; }

// Clamps before converting, because converting a double out of range to an integer is undefined.
// The tests are negated so that a NaN, which fails every comparison, leaves at the first one.
long long wholeNumber(double x)
{
    if (!(x > -kLargestWhole))
        return -static_cast<long long>(kLargestWhole);
    if (!(x < kLargestWhole))
        return static_cast<long long>(kLargestWhole);
    return static_cast<long long>(std::round(x));
}

// The width is a minimum: 5 at width 2 gives "05", but 123 stays "123".
QString zeroPadded(long long value, int width)
{
    QString text = QString::number(value);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return text;
}

} // namespace

double roundToFraction(double x, int scale) { return std::round(x * scale) / scale; }

QString fixedText(double x, int decimals)
{
    char buffer[64];
    // to_chars ignores the locale. A number too long for the buffer falls back to QString::number,
    // which also writes a point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString::number(x, 'f', decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString fixedTextWithComma(double x, int decimals)
{
    return fixedText(x, decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString clockText(std::optional<double> t)
{
    if (!t)
        return QStringLiteral("—");
    // Rounding to tenths comes before the split: 59.96 becomes 60.0 and shows as "01:00.0", where
    // rounding only the seconds would give "00:60.0".
    const double x = std::min(roundToFraction(nonNegative(*t), 10), kLargestWhole);
    const long long s = static_cast<long long>(x);
    const long long m = (s % 3600) / 60;
    QString seconds = fixedText(std::fmod(x, 60.0), 1);
    if (seconds.size() < 4)
        seconds.prepend(QLatin1Char('0'));
    if (s < 3600)
        return zeroPadded(m, 2) + QLatin1Char(':') + seconds;
    return QString::number(s / 3600) + QLatin1Char(':') + zeroPadded(m, 2) + QLatin1Char(':') + seconds;
}

long long framesAt(double t, int fps) { return wholeNumber(fps * nonNegative(t)); }

// The frame rate must not be 0, since it divides. Hours run on past 24 without wrapping.
QString timecodeOfFrames(long long frames, int fps)
{
    const long long total = frames / fps;
    const long long ff = frames % fps;
    return zeroPadded(total / 3600, 2) + QLatin1Char(':') + zeroPadded((total % 3600) / 60, 2) + QLatin1Char(':')
        + zeroPadded(total % 60, 2) + QLatin1Char(':') + zeroPadded(ff, 2);
}

QString timecode(double t, int fps) { return timecodeOfFrames(framesAt(t, fps), fps); }

QString durationText(double seconds)
{
    const double b = nonNegative(seconds);
    if (b < 10)
        return fixedTextWithComma(b, 1) + QStringLiteral(" s");
    const long long r = wholeNumber(b);
    if (b < 60)
        return QString::number(r) + QStringLiteral(" s");
    // The test uses the rounded seconds, so 3599.7 becomes 3600 and reads "1 h 00 min 00" rather
    // than "60 min 00".
    if (r < 3600)
        return QString::number(r / 60) + QStringLiteral(" min ") + zeroPadded(r % 60, 2);
    return QString::number(r / 3600) + QStringLiteral(" h ") + zeroPadded((r % 3600) / 60, 2) + QStringLiteral(" min ")
        + zeroPadded(r % 60, 2);
}

// Relies on isCutPassage being true only when both t and t2 are set, since both are dereferenced.
QString timeText(const DerushNote& note)
{
    if (note.isCutPassage())
        return clockText(note.t) + QStringLiteral(" → ") + clockText(note.t2) + QStringLiteral(" (")
            + durationText(*note.t2 - *note.t) + QLatin1Char(')');
    return clockText(note.t);
}

} // namespace lisorel
