#pragma once

#include "recording/recording.h"

#include <QLocale>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace lisorel {

// The texts of the recordings section, the detail sheet and the take card,
// written from library entries.

// "Sans titre" for an empty title.
QString displayTitle(const QString& title);

// The day of the month, the month (abbreviated, or in full) and the time in
// the locale's hours (with its am/pm where it uses them), in `zone`; the year
// only when asked.
enum class MonthName { Short, Long };
QString dayAndTimeText(const QDateTime& date, MonthName month, bool withYear, const QLocale& locale,
                       const QTimeZone& zone);

// Recordings section.
QString sectionRowTitle(const Recording& r); // title, then " · prise N"
enum class BadgeColor { Green, Blue };
struct Badge {
    QString text;
    BadgeColor color;
    bool operator==(const Badge&) const = default;
};
std::vector<Badge> sectionBadges(const Recording& r);
// The date, then " · " and the duration when it is over 0.
QString sectionDetailLine(const Recording& r, const QLocale& locale, const QTimeZone& zone);
// Newest first; entries of equal dates keep their library order.
std::vector<const Recording*> newestFirst(const std::vector<Recording>& items);

// Recording detail sheet.
QString detailTitle(const Recording& r); // title, then " — prise N"
// `temoinDuration`: the duration the témoin service gave, used when the entry has none.
QString detailFacts(const Recording& r, std::optional<double> temoinDuration, const QLocale& locale,
                    const QTimeZone& zone);
// "Dérushage seul : … (3 notes)."
QString ownTakeNotesSentence(const Recording& r);

} // namespace lisorel
