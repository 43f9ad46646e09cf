/*
 * Turns library entries into the French texts shown to the user, as free functions that keep no
 * state and change nothing they are given. The row and detail titles both start from displayTitle,
 * and both date lines go through dayAndTimeText, so a change in either shows in several places.
 * Optional fields are tested before use, and a missing one drops its part together with its
 * separator.
 */
#include "recording/recordingtexts.h"

#include "base/textformat.h"
#include "engine/takenaming.h"

#include <algorithm>

namespace lisorel {

QString displayTitle(const QString& title) { return title.isEmpty() ? QStringLiteral("Sans titre") : title; }

// The date is converted to `zone` first, since the conversion can move it to another day as well
// as another hour.
QString dayAndTimeText(const QDateTime& date, MonthName month, bool withYear, const QLocale& locale,
                       const QTimeZone& zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QString monthPattern = month == MonthName::Short ? QStringLiteral("MMM") : QStringLiteral("MMMM");
    // Day and month in the order the locale writes them.
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // Only the order of the first M and the first d in the short format counts. "dd/MM/yyyy" gives
    // "d MMMM yyyy", while "M/d/yy" gives "MMMM d, yyyy"; a year-first "yyyy-MM-dd" also puts the
    // month first.
    const bool monthFirst = shortDate.indexOf(QLatin1Char('M')) < shortDate.indexOf(QLatin1Char('d'));
    QString pattern = monthFirst ? monthPattern + QStringLiteral(" d") : QStringLiteral("d ") + monthPattern;
    if (withYear)
        pattern += monthFirst ? QStringLiteral(", yyyy") : QStringLiteral(" yyyy");
    return locale.toString(local.date(), pattern) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString sectionRowTitle(const Recording& r)
{
    QString text = displayTitle(r.title);
    if (r.take)
        text += QStringLiteral(" · prise ") + QString::number(*r.take);
    return text;
}

std::vector<Badge> sectionBadges(const Recording& r)
{
    if (r.kind == Recording::Kind::Mine) {
        std::vector<Badge> badges{{QStringLiteral("🎬 Ma vidéo"), BadgeColor::Green}};
        if (r.temoinID)
            badges.push_back({QStringLiteral("🎞 Témoin"), BadgeColor::Blue});
        return badges;
    }
    if (!r.temoinID)
        return {};
    // A name that is missing or only spaces leaves the badge without a suffix, unlike detailFacts,
    // which writes "quelqu'un".
    QString text = QStringLiteral("🎞 Témoin reçu");
    if (r.person && !r.person->trimmed().isEmpty())
        text += QLatin1Char(' ') + ofName(r.person->trimmed());
    return {{text, BadgeColor::Blue}};
}

QString sectionDetailLine(const Recording& r, const QLocale& locale, const QTimeZone& zone)
{
    QString line = dayAndTimeText(r.date, MonthName::Short, false, locale, zone);
    if (r.duration && *r.duration > 0)
        line += QStringLiteral(" · ") + takeDurationText(*r.duration);
    return line;
}

// The pointers lead into `items` itself, so they hold only while that vector lives and is not
// changed.
std::vector<const Recording*> newestFirst(const std::vector<Recording>& items)
{
    std::vector<const Recording*> order;
    order.reserve(items.size());
    for (const Recording& r : items)
        order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const Recording* a, const Recording* b) { return a->date > b->date; });
    return order;
}

QString detailTitle(const Recording& r)
{
    QString text = displayTitle(r.title);
    if (r.take)
        text += QStringLiteral(" — prise ") + QString::number(*r.take);
    return text;
}

QString detailFacts(const Recording& r, std::optional<double> temoinDuration, const QLocale& locale,
                    const QTimeZone& zone)
{
    QStringList parts;
    if (r.kind == Recording::Kind::Received) {
        // A member who gave no name is somebody all the same.
        const QString person = r.person.value_or(QString()).trimmed();
        parts << QStringLiteral("Témoin ") + ofName(person.isEmpty() ? QStringLiteral("quelqu'un") : person);
    }
    parts << dayAndTimeText(r.date, MonthName::Long, true, locale, zone);
    // A stored duration wins even when it is 0, and the line then shows none; `temoinDuration`
    // counts only when the entry has no value.
    const double duration = r.duration.value_or(temoinDuration.value_or(0));
    if (duration > 0)
        parts << takeDurationText(duration);
    if (r.bytes && *r.bytes > 0)
        parts << fileSizeText(*r.bytes);
    if (!r.others.isEmpty())
        parts << QStringLiteral("avec ") + r.others.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" · "));
}

QString ownTakeNotesSentence(const Recording& r)
{
    QString text = QStringLiteral("Dérushage seul : tes passages à couper et observations, gardés sur cet ordinateur");
    // Missing notes count as 0 and add no parenthesis; 1 gives "(1 note)" and 3 gives "(3 notes)".
    const qsizetype n = r.notes ? recordingNoteCount(*r.notes) : 0;
    if (n >= 1)
        text += QStringLiteral(" (") + QString::number(n) + (n == 1 ? QStringLiteral(" note)") : QStringLiteral(" notes)"));
    return text + QLatin1Char('.');
}

} // namespace lisorel
