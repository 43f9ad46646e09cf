#include "base/textformat.h"

#include <QLocale>

namespace lisorel {

QString formatNumber(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString formatNumberShortest(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

} // namespace lisorel
