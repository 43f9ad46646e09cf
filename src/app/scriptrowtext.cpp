/*
 * Words the lines of a script's row from its document, creation date and title, with no state kept
 * between calls.
 */
#include "app/scriptrowtext.h"

#include "script/textcomparison.h"

namespace lisorel {

QString readingTimeText(const ScriptDocument& script)
{
    // readingTime is 0 exactly when the text has no word.
    const double seconds = script.readingTime();
    // Negated so that a NaN would also read as "Vide".
    if (!(seconds > 0))
        return QStringLiteral("Vide");
    return approxDurationText(seconds) + QStringLiteral(" de lecture");
}

QString creationDateText(const QDateTime& createdAt, const QLocale& locale)
{
    return QStringLiteral("Créé le ") + locale.toString(createdAt.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

QString oneLineTitle(const QString& title)
{
    QString line = title;
    // Replaced as a pair before the loop, which works character by character: "a\r\nb" gives "a
    // b", where the loop alone would leave two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\t':
        case u'\v':
        case u'\f':
        case 0x0085: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return line;
}

} // namespace lisorel
