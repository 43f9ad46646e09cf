/*
 * Builds the French texts around a finished take: its file name, take number, duration, size and
 * invitation message. Titles and people pass through sanitizeFileName, and recordingBaseName joins
 * the cleaned parts with the date and the take number. nextTakeNumber uses the same cleaned title
 * as its counter key, so titles that give the same name part share one count. Dates go through
 * frenchDateString, whose zone decides both the hour shown and the day a take is counted under.
 */
#include "engine/takenaming.h"

#include "base/defaults.h"
#include "engine/characters.h"
#include "engine/finishedtake.h"

#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <vector>

namespace lisorel {

namespace {

// Also works as a marker: recordingBaseName compares against it to learn that nothing usable was
// left of a person's name.
const QString kFallbackName = QStringLiteral("Enregistrement");
const QString kTakesKey = QStringLiteral("recording.takes");

bool isForbidden(char32_t c)
{
    static constexpr char32_t kForbidden[] = {U'\\', U'/', U':', U'*', U'?', U'"', U'<', U'>', U'|',
                                              U'#',  U'%', U'{', U'}', U'^', U'~', U'[', U']', U'`'};
    for (char32_t f : kForbidden)
        if (c == f)
            return true;
    // Control characters include tabs and line breaks. Format characters are invisible ones such
    // as zero-width spaces and text direction marks, which would make two different names look
    // alike.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString trimDotsSpacesDashes(const QString& text)
{
    // A leading dot would hide the file on Unix systems. Dots and dashes inside the name are kept.
    const auto trimmed = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QLatin1Char('-'); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Halves go away from zero: 2.5 becomes 3. The argument must be finite and fit in 64 bits.
qint64 roundHalfAway(double x) { return qint64(std::round(x)); }

} // namespace

QString sanitizeFileName(const QString& text, int maxLength, int maxBytes)
{
    QString replaced;
    replaced.reserve(text.size());
    // Going by code points rather than UTF-16 units keeps surrogate pairs together. Forbidden
    // characters become spaces, not nothing, so "a/b" reads "a b" instead of "ab".
    for (char32_t c : text.toUcs4()) {
        if (isForbidden(c))
            replaced += QLatin1Char(' ');
        else
            replaced += QString::fromUcs4(&c, 1);
    }
    // Every white-space character splits, no-break spaces and line breaks included.
    QStringList pieces;
    QString piece;
    for (char32_t c : replaced.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!piece.isEmpty())
                pieces.push_back(std::exchange(piece, QString()));
        } else {
            piece += QString::fromUcs4(&c, 1);
        }
    }
    if (!piece.isEmpty())
        pieces.push_back(piece);
    QString name = trimDotsSpacesDashes(pieces.join(QLatin1Char(' ')));

    // Each entry is used as the UTF-16 offset where a character ends, so cutting at one never
    // splits a character.
    const std::vector<qsizetype> ends = characterEnds(name);
    // The longest run of whole characters within both caps.
    std::size_t kept = 0;
    while (kept < ends.size() && kept < std::size_t(std::max(maxLength, 0))
           && name.left(ends[kept]).toUtf8().size() <= maxBytes)
        ++kept;
    // Something was cut off. With a limit of 10, "Bonjour tout le monde" is first cut to "Bonjour
    // to"; 7 characters come before the last space, more than half of 10, so the result is
    // "Bonjour". Had the space come earlier, the cut word would stay, to avoid losing most of the
    // name.
    if (kept < ends.size()) {
        QString cut = name.left(kept > 0 ? ends[kept - 1] : 0);
        const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
        if (space >= 0) {
            // Characters before the space, counted as the user sees them.
            std::size_t before = 0;
            while (before < kept && ends[before] <= space)
                ++before;
            if (before > kept / 2)
                cut.truncate(space);
        }
        // The cut can leave a new space, dot or dash at the end, so the ends are trimmed again.
        name = trimDotsSpacesDashes(cut);
    }
    return name.isEmpty() ? kFallbackName : name;
}

QString frenchDateString(const QDateTime& date, const QString& pattern, const QTimeZone& zone)
{
    // The locale is fixed, so the text does not depend on the language of the system.
    return QLocale(QLocale::French, QLocale::France).toString(date.toTimeZone(zone), pattern);
}

QString recordingBaseName(const QString& title, const QString& person, const QDateTime& date, int take)
{
    // The hour is written with an "h" because a colon is among the characters sanitizeFileName
    // forbids. The quotes in the pattern make it a literal letter.
    QStringList parts{sanitizeFileName(title, kTitleNameLength, kTitleNameBytes),
                      frenchDateString(date, QStringLiteral("yyyy-MM-dd HH'h'mm"))};
    QString horizontal = person;
    horizontal.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    // A person made only of forbidden characters comes back as the fallback name; the part is then
    // left out rather than showing "Enregistrement" as somebody's name.
    const QString cleanPerson = sanitizeFileName(person, kPersonNameLength, kPersonNameBytes);
    if (!horizontal.isEmpty() && cleanPerson != kFallbackName)
        parts.push_back(cleanPerson);
    parts.push_back(QStringLiteral("prise %1").arg(take));
    return parts.join(QStringLiteral(" — "));
}

int nextTakeNumber(const QString& title, const QDateTime& date, bool commit, Defaults& defaults)
{
    // A key looks like "2024-05-03|cours de chant". Lower case makes "Cours" and "cours" share a
    // counter, and the day prefix restarts the count at 1 each day.
    const QString day = frenchDateString(date, QStringLiteral("yyyy-MM-dd")) + QLatin1Char('|');
    const QString key = day + sanitizeFileName(title, kTitleNameLength, kTitleNameBytes).toLower();

    QJsonObject kept;
    if (const std::optional<QJsonObject> stored = defaults.object(kTakesKey)) {
        // One value that is not a whole number within a billion discards the whole stored object,
        // and counting starts again at 1. The bound also keeps the conversion to int and the added
        // 1 in range.
        bool readable = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            const double value = it.value().toDouble();
            if (!it.value().isDouble() || value != std::trunc(value) || std::abs(value) > 1e9) {
                readable = false;
                break;
            }
        }
        if (readable)
            for (auto it = stored->begin(); it != stored->end(); ++it)
                if (it.key().startsWith(day))
                    kept.insert(it.key(), it.value());
    }
    // Without commit the same number comes back on each call, so it can be shown before the take
    // is really counted.
    const int n = kept.contains(key) ? int(kept.value(key).toDouble()) + 1 : 1;
    if (commit) {
        kept.insert(key, n);
        defaults.setValue(kTakesKey, kept);
    }
    return n;
}

QString takeDurationText(double seconds)
{
    // Rounding comes before the unit is chosen: 59.6 seconds becomes 60 and reads "1 min 00 s",
    // never "60 s". NaN and infinity count as 0, since converting them to an integer is undefined.
    const qint64 s = std::isfinite(seconds) && seconds >= 1 ? roundHalfAway(seconds) : 0;
    // From an hour on the seconds are dropped, not rounded: 3725 gives "1 h 02 min".
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(s);
}

QString fileSizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("—");
    // A small file never shows as zero: 400 bytes rounds to 0 and is raised to "1 ko".
    if (bytes < 1000000)
        return QStringLiteral("%1 ko").arg(std::max<qint64>(roundHalfAway(double(bytes) / 1000), 1));
    if (bytes < 1000000000)
        return QStringLiteral("%1 Mo").arg(roundHalfAway(double(bytes) / 1000000));
    QString text = QString::number(double(bytes) / 1000000000, 'f', 1) + QStringLiteral(" Go");
    // QString::number writes a point whatever the locale; French uses a comma.
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString invitationText(const FinishedTake& take, const QString& link, const QTimeZone& zone)
{
    QStringList names;
    // An empty person or other name is skipped, so the list has no stray commas; with no names
    // left, the "avec" part disappears.
    for (const QString& name : QStringList{take.person} + take.others)
        if (!name.isEmpty())
            names.push_back(name);
    QString first = QStringLiteral("Le témoin de l'enregistrement « ")
        + (take.title.isEmpty() ? QStringLiteral("Sans titre") : take.title) + QStringLiteral(" » (prise ")
        + QString::number(take.take) + QStringLiteral(", ")
        + frenchDateString(take.date, QStringLiteral("dd/MM/yyyy 'à' HH'h'mm"), zone) + QStringLiteral(", ")
        + takeDurationText(take.duration) + QStringLiteral(") est prêt");
    if (!names.isEmpty())
        first += QStringLiteral(", avec ") + names.join(QStringLiteral(", "));
    first += QLatin1Char('.');
    return QStringList{first,
                       QStringLiteral("Regarde-le et note les endroits à couper ou à garder (le texte lu défile "
                                      "avec la vidéo) :"),
                       link, QStringLiteral("Lien privé, valable 30 jours.")}
        .join(QLatin1Char('\n'));
}

} // namespace lisorel
