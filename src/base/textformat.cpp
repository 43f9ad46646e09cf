#include "base/textformat.h"

#include <QLocale>

namespace lisorel {

QString formatNumber(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString formatNumberShortest(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString ofName(const QString& name)
{
    // The first letter without its accents decides ("É" is an "E").
    const QString first = name.left(1).normalized(QString::NormalizationForm_D).left(1).toLower();
    const bool vowel = !first.isEmpty() && QStringLiteral("aeiouy").contains(first);
    return (vowel ? QStringLiteral("d'") : QStringLiteral("de ")) + name;
}

} // namespace lisorel
