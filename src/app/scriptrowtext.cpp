#include "app/scriptrowtext.h"

#include "script/textcomparison.h"

namespace lisorel {

QString readingTimeText(const ScriptDocument& script)
{
    // readingTime is 0 exactly when the text has no word.
    const double seconds = script.readingTime();
    if (!(seconds > 0))
        return QStringLiteral("Vide");
    return approxDurationText(seconds) + QStringLiteral(" de lecture");
}

QString creationDateText(const QDateTime& createdAt, const QLocale& locale)
{
    return QStringLiteral("Créé le ") + locale.toString(createdAt.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

} // namespace lisorel
