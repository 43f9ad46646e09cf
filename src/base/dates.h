#pragma once

#include <QDateTime>

namespace lisorel {

// Dates in our files are seconds since 2001-01-01 00:00:00 UTC (fraction allowed).
constexpr double kUnixSecondsAt2001 = 978307200.0;

double secondsSince2001(const QDateTime& date);
QDateTime dateFromSecondsSince2001(double seconds);

} // namespace lisorel
