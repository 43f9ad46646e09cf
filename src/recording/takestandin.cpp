#include "recording/takestandin.h"

#include <cmath>

namespace lisorel::standin {

namespace {
QString twoDigits(long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
} // namespace

QString takeDurationText(double seconds)
{
    const long long s = (!std::isfinite(seconds) || seconds < 1) ? 0 : std::llround(seconds);
    if (s >= 3600)
        return QString::number(s / 3600) + QStringLiteral(" h ") + twoDigits((s % 3600) / 60) + QStringLiteral(" min");
    if (s >= 60)
        return QString::number(s / 60) + QStringLiteral(" min ") + twoDigits(s % 60) + QStringLiteral(" s");
    return QString::number(s) + QStringLiteral(" s");
}

QString fileSizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("—");
    if (bytes < 1'000'000)
        return QString::number(std::max<long long>(1, std::llround(bytes / 1000.0))) + QStringLiteral(" ko");
    if (bytes < 1'000'000'000)
        return QString::number(std::llround(bytes / 1e6)) + QStringLiteral(" Mo");
    const double tenths = std::round(bytes / 1e8);
    return QString::number(static_cast<long long>(tenths) / 10) + QLatin1Char(',')
        + QString::number(static_cast<long long>(tenths) % 10) + QStringLiteral(" Go");
}

} // namespace lisorel::standin
