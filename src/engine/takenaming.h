#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace lisorel {

class Defaults;
struct FinishedTake;

// Caps of the parts of a movie name: at most so many characters, and so many
// UTF-8 bytes, so that a whole name stays within the 255 bytes a file system
// allows even for titles in scripts that take several bytes a character.
inline constexpr int kTitleNameLength = 40;
inline constexpr int kTitleNameBytes = 120;
inline constexpr int kPersonNameLength = 24;
inline constexpr int kPersonNameBytes = 60;

// `text` made safe as a file name: characters that file systems or shells
// treat specially become spaces, white space runs become one space, dots,
// spaces and dashes are trimmed from the ends, and the result is cut to
// `maxLength` characters and `maxBytes` UTF-8 bytes (at a space when one lies
// past the middle). Never empty: "Enregistrement" when nothing is left.
QString sanitizeFileName(const QString& text, int maxLength, int maxBytes);

// `date` in a time zone (the system's by default) with a date pattern, in French.
QString frenchDateString(const QDateTime& date, const QString& pattern,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

// The name suggested for a take's movie, without extension:
// "title — yyyy-MM-dd HHhmm — person — prise N" (no person part without one).
QString recordingBaseName(const QString& title, const QString& person, const QDateTime& date, int take);

// The number of the next take of `title` on the day of `date`, kept per day in
// the defaults under "recording.takes"; counted only when `commit` is true, and
// a commit keeps that day's counters only.
int nextTakeNumber(const QString& title, const QDateTime& date, bool commit, Defaults& defaults);

// A take's length for people: "42 s", "2 min 05 s", "1 h 02 min"; "0 s" below a second.
QString takeDurationText(double seconds);
// A file size in decimal units: "—", "12 ko", "340 Mo", "1,6 Go".
QString fileSizeText(qint64 bytes);
// The four-line message that invites the others to review a take's témoin.
QString invitationText(const FinishedTake& take, const QString& link,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace lisorel
