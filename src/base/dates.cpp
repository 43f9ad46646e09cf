/*
 * Shifts between the 1970 and 2001 epochs, to the millisecond: 0.5 becomes 978307200500 ms.
 */
#include "base/dates.h"

#include <cmath>

namespace lisorel {

double secondsSince2001(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - kUnixSecondsAt2001;
}

QDateTime dateFromSecondsSince2001(double seconds)
{
    // llround has no defined result for NaN or infinity, so these give an invalid date.
    if (!std::isfinite(seconds))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kUnixSecondsAt2001) * 1000.0)), Qt::UTC);
}

} // namespace lisorel
