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

QString withFrenchNonBreakingSpaces(QString text)
{
    constexpr char16_t kNoBreakSpace = u'\u00A0';
    const auto keptBefore = [](QChar c) {
        return c == u':' || c == u';' || c == u'!' || c == u'?' || c == u'\u00BB';
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u' ')
            continue;
        // A sign that ends its word: "?début" is no question mark of French.
        const bool before = i + 1 < text.size() && keptBefore(text.at(i + 1))
            && (i + 2 == text.size() || !text.at(i + 2).isLetterOrNumber());
        const bool after = i > 0 && text.at(i - 1) == u'\u00AB';
        if (before || after)
            text[i] = kNoBreakSpace;
    }
    return text;
}

} // namespace lisorel
