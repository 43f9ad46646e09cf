/*
 * Turns a take's review notes into the bytes of a report, a spreadsheet table or an edit list.
 * writeExport chooses a writer by format; the writer walks a sorted copy of the notes, builds its
 * lines in memory and hands the joined text to writeAll, whose result becomes the return value.
 * The table passes its cells through csvRow, and the edit list passes its title and marker names
 * through markerPiece, so that text typed by the user can't break the layout of either format.
 */
#include "derush/exports.h"

#include "derush/timetexts.h"

#include <QIODevice>
#include <QStringList>

#include <algorithm>

namespace lisorel {

namespace {

// The notes come by value, so the sort works on a copy and the caller's order stays as it was.
DerushNotes sorted(DerushNotes notes)
{
    sortNotesByTime(notes);
    return notes;
}

// The count compared is that of the UTF-8 bytes, not of the characters: "é" is one character but
// two bytes. A failed write returns -1 and a short one a smaller count, so both give false.
bool writeAll(QIODevice& device, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return device.write(bytes) == bytes.size();
}

// Doubling the inner quotes keeps the field whole for a reader: say "go" becomes "say ""go""". A
// semicolon inside the quotes is then plain text.
QString quotedField(const QString& field)
{
    QString out = field;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Empty fields are still written, as "", so the columns stay aligned from row to row.
QString csvRow(const QStringList& fields)
{
    QString row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += QLatin1Char(';');
        row += quotedField(fields.at(i));
    }
    return row;
}

// A marker or title piece: one line, no "|" (the field separator of the marker line).
QString markerPiece(const QString& text)
{
    // The cut to 200 comes after the collapse, so runs of white space don't use up the allowance.
    return firstCharacters(collapseWhiteSpace(text).replace(QLatin1Char('|'), QLatin1Char('/')), 200);
}

// The switch has no default, so a compiler can warn when a new kind is added without a colour.
QString markerColour(DerushNote::Kind kind)
{
    switch (kind) {
    case DerushNote::Kind::coupe:
        return QStringLiteral("ResolveColorRed");
    case DerushNote::Kind::note:
        return QStringLiteral("ResolveColorBlue");
    case DerushNote::Kind::debut:
        return QStringLiteral("ResolveColorGreen");
    case DerushNote::Kind::fin:
        return QStringLiteral("ResolveColorYellow");
    case DerushNote::Kind::generale:
        return QStringLiteral("ResolveColorPurple");
    }
    return {};
}

// Joins label, status, text and quotation with dashes and drops the empty ones, so a note without
// text gives no doubled dash. The quotation is cut to 80 before its closing mark is added; the 200
// limit of markerPiece then leaves that mark in place.
QString markerName(const DerushNote& note, const QString& quotation)
{
    QStringList parts{note.label(), DerushNote::statusLabel(note.status), note.text};
    parts << (quotation.isEmpty() ? QString()
                                  : QStringLiteral("« ") + firstCharacters(quotation, 80) + QStringLiteral(" »"));
    QStringList kept;
    for (const QString& part : std::as_const(parts))
        if (!part.isEmpty())
            kept << markerPiece(part);
    return kept.join(QStringLiteral(" — "));
}

} // namespace

bool exportText(QIODevice& device, const DerushNotes& notes, const QString& title, const ReadTextLookups& lookups)
{
    QStringList lines{QStringLiteral("Dérushage — ") + title, QString()};
    for (const DerushNote& note : sorted(notes)) {
        QString line = timeText(note) + QStringLiteral("  ") + note.label() + QStringLiteral(" [")
            + DerushNote::statusLabel(note.status) + QLatin1Char(']');
        if (!note.text.isEmpty())
            line += QStringLiteral(" : ") + collapseWhiteSpace(note.text);
        lines << line;
        const QString quotation = readText(note, lookups);
        if (!quotation.isEmpty())
            lines << QStringLiteral("          texte lu : « ") + quotation + QStringLiteral(" »");
    }
    return writeAll(device, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

bool exportCSV(QIODevice& device, const DerushNotes& notes, const ReadTextLookups& lookups)
{
    // Ten headings, matched by both branches below: six time fields, filled or left empty, then
    // label, status, note and text read. A column added here needs a field in each branch.
    QStringList rows{csvRow({QStringLiteral("Temps (s)"), QStringLiteral("Temps"), QStringLiteral("Timecode"),
                             QStringLiteral("Fin"), QStringLiteral("Timecode fin"), QStringLiteral("Durée (s)"),
                             QStringLiteral("Type"), QStringLiteral("Statut"), QStringLiteral("Note"),
                             QStringLiteral("Texte lu")})};
    for (const DerushNote& note : sorted(notes)) {
        QStringList fields;
        if (note.t) {
            // For t = 65.2 these are "65,20", "01:05.2" and "00:01:05:05". The decimal comma is no
            // trouble, since semicolons separate the fields.
            fields << fixedTextWithComma(*note.t, 2) << clockText(note.t) << timecode(*note.t, kExportFps);
            if (note.isCutPassage())
                fields << clockText(note.t2) << timecode(*note.t2, kExportFps)
                       << fixedTextWithComma(*note.t2 - *note.t, 2);
            else
                fields << QString() << QString() << QString();
        } else {
            fields << QString() << clockText(std::nullopt) << QString() << QString() << QString() << QString();
        }
        fields << note.label() << DerushNote::statusLabel(note.status) << collapseWhiteSpace(note.text)
               << collapseWhiteSpace(readText(note, lookups));
        rows << csvRow(fields);
    }
    // The byte-order mark goes first so that spreadsheet programs read the accents as UTF-8.
    return writeAll(device, QChar(0xFEFF) + rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool exportEDL(QIODevice& device, const DerushNotes& notes, const QString& title, const ReadTextLookups& lookups)
{
    QString shownTitle = markerPiece(title);
    if (shownTitle.isEmpty())
        shownTitle = QStringLiteral("Derushage");
    QStringList lines{QStringLiteral("TITLE: ") + shownTitle, QStringLiteral("FCM: NON-DROP FRAME"), QString()};
    int number = 0;
    // Notes without a time have no place on a timeline. They are skipped before the count goes up,
    // so the event numbers have no gaps.
    for (const DerushNote& note : sorted(notes)) {
        if (!note.t)
            continue;
        ++number;
        // A note at a single moment lasts one frame. A cut of 0.01 s rounds to 0 frames and is
        // raised to 1, so no event is empty.
        long long length = 1;
        if (note.isCutPassage())
            length = std::max(framesAt(*note.t2 - *note.t, kExportFps), 1LL);
        // The out point counts from the in point's frame, so out − in is always the length.
        const long long in = framesAt(*note.t, kExportFps);
        const QString inCode = timecodeOfFrames(in, kExportFps);
        const QString outCode = timecodeOfFrames(in + length, kExportFps);
        // Event 7 is written "007"; from 1000 on the number keeps its own width.
        QString numberText = QString::number(number);
        if (numberText.size() < 3)
            numberText.prepend(QString(3 - numberText.size(), QLatin1Char('0')));
        // The first pair of timecodes is the source range and the second the record range; they
        // are equal because the markers keep the movie's own times. A cut from 2 s to 4 s gives
        // 00:00:02:00 and 00:00:04:00 in both.
        lines << numberText + QStringLiteral("  001      V     C        ") + inCode + QLatin1Char(' ') + outCode
                + QLatin1Char(' ') + inCode + QLatin1Char(' ') + outCode + QStringLiteral("  ");
        lines << QStringLiteral(" |C:") + markerColour(note.kind) + QStringLiteral(" |M:")
                + markerName(note, readText(note, lookups)) + QStringLiteral(" |D:") + QString::number(length);
        lines << QString();
    }
    // The last line is empty, so the join ends the file with a line feed.
    return writeAll(device, lines.join(QLatin1Char('\n')));
}

// The extension has no dot, because exportFileName puts one before it.
QString exportExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::text:
        return QStringLiteral("txt");
    case ExportFormat::csv:
        return QStringLiteral("csv");
    case ExportFormat::edl:
        return QStringLiteral("edl");
    }
    return {};
}

// The table takes no title, as it starts straight with its headings. A format outside the enum
// writes nothing and gives false.
bool writeExport(QIODevice& device, ExportFormat format, const DerushNotes& notes, const QString& title,
                 const ReadTextLookups& lookups)
{
    switch (format) {
    case ExportFormat::text:
        return exportText(device, notes, title, lookups);
    case ExportFormat::csv:
        return exportCSV(device, notes, lookups);
    case ExportFormat::edl:
        return exportEDL(device, notes, title, lookups);
    }
    return false;
}

} // namespace lisorel
