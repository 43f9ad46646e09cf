/*
 * Formats a finished take for French readers: its length, its size, and the invitation sent with a
 * témoin's link. The functions keep no state of their own. The invitation puts the length text in
 * its first line; the size text stands apart.
 */
#include "recording/takestandin.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace lisorel::standin {

namespace {
QString twoDigits(long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
} // namespace

QString takeDurationText(double seconds)
{
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min 00 s". The
    // test for less than one second looks at the unrounded value: 0.9 gives 0, not 1.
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
    // The floor of 1 keeps 1 to 499 bytes from reading "0 ko".
    if (bytes < 1'000'000)
        return QString::number(std::max<long long>(1, std::llround(bytes / 1000.0))) + QStringLiteral(" ko");
    if (bytes < 1'000'000'000)
        return QString::number(std::llround(bytes / 1e6)) + QStringLiteral(" Mo");
    // Counting in tenths gives both digits by integer division: 2,340,000,000 bytes is 23.4
    // tenths, rounded to 23, hence "2,3 Go".
    const double tenths = std::round(bytes / 1e8);
    return QString::number(static_cast<long long>(tenths) / 10) + QLatin1Char(',')
        + QString::number(static_cast<long long>(tenths) % 10) + QStringLiteral(" Go");
}

QString invitationText(const FinishedTake& take, const QString& link, const QTimeZone& zone)
{
    QStringList names;
    // Empty names are dropped so that the joined list has no stray comma; the take's person comes
    // first.
    for (const QString& name : QStringList{take.person} + take.others) {
        if (!name.isEmpty())
            names << name;
    }
    const QString date = QLocale(QLocale::French, QLocale::France)
                             .toString(take.date.toTimeZone(zone), QStringLiteral("dd/MM/yyyy 'à' HH'h'mm"));
    QString first = QStringLiteral("Le témoin de l'enregistrement « ")
        + (take.title.isEmpty() ? QStringLiteral("Sans titre") : take.title) + QStringLiteral(" » (prise ")
        + QString::number(take.take) + QStringLiteral(", ") + date + QStringLiteral(", ")
        + takeDurationText(take.duration) + QStringLiteral(") est prêt");
    if (!names.isEmpty())
        first += QStringLiteral(", avec ") + names.join(QStringLiteral(", "));
    first += QLatin1Char('.');
    return QStringList{first,
                       QStringLiteral("Regarde-le et note les endroits à couper ou à garder (le texte lu défile avec la "
                                      "vidéo) :"),
                       link, QStringLiteral("Lien privé, valable 30 jours.")}
        .join(QLatin1Char('\n'));
}

} // namespace lisorel::standin
