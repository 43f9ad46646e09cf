/*
 * Checks the three exports of a list of notes, plain text, CSV and an EDL marker list, and the
 * file names proposed for them. Notes and fixed quotations go through writeExport into a memory
 * buffer, and the bytes are compared with full expected outputs, also under a French locale. The
 * EDL is then parsed again by a small reader that counts in frames, and the CSV is converted by
 * LibreOffice and compared cell by cell. The helpers share no state, so each test builds its own
 * notes and lookups.
 */
#include "derush/exports.h"
#include "derush/timetexts.h"
#include "derushsamples.h"

#include "support/testsupport.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace lisorel;
using lisorel::test::makeNote;
using lisorel::test::u8;
using Kind = DerushNote::Kind;
using Status = DerushNote::Status;

namespace {

// Quotations by time, as a take's text would give them.
ReadTextLookups fixedLookups(std::map<double, QString> points, std::map<std::pair<double, double>, QString> ranges)
{
    // Both maps are searched by exact double values, so a quotation is found only when the export
    // passes on a note's times unchanged. A time without an entry gives an empty quotation.
    return {[points](double t) {
                const auto it = points.find(t);
                return it == points.end() ? QString() : it->second;
            },
            [ranges](double t, double t2) {
                const auto it = ranges.find({t, t2});
                return it == ranges.end() ? QString() : it->second;
            }};
}

// Six notes in stored order (not time order), one of each shape.
DerushNotes sampleNotes()
{
    // The exports are expected to put these in time order, with the untimed comment first, so the
    // stored order must stay different from the expected one.
    return {
        makeNote(Kind::coupe, 65.3, 70.8, "trop  long"),
        makeNote(Kind::generale, std::nullopt, std::nullopt, "  Bonne prise,\n\tbravo ", Status::fait),
        makeNote(Kind::note, 3, std::nullopt, "Bien", Status::valide),
        makeNote(Kind::note, 5, 8, "il dit \"non\"\npuis part", Status::refuse),
        makeNote(Kind::coupe, 12),
        makeNote(Kind::debut, 0.02, std::nullopt, "   "),
    };
}

ReadTextLookups sampleLookups()
{
    // The note at 5 has no entry here, which is how the samples cover a note without a quotation.
    // The bar in "Et | fin" is there for the marker list, where a bar separates fields.
    return fixedLookups({{3, u8("Bonjour à tous.")}, {12, u8("Et | fin")}}, {{{65.3, 70.8}, u8("et puis voilà")}});
}

QByteArray exported(ExportFormat format, const DerushNotes& notes, const QString& title, const ReadTextLookups& lookups)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(writeExport(buffer, format, notes, title, lookups));
    return buffer.data();
}

// The début's text is only spaces: it collapses to nothing but still counts as a text, so " : "
// stays. The cut at 12 has a truly empty text and loses the " : ". Clock times use a point and the
// duration a comma, whatever the locale.
const char* const kSampleText = "Dérushage — Mon titre\n"
                                "\n"
                                "—  Commentaire [Fait] : Bonne prise, bravo\n"
                                "00:00.0  Début [À discuter] : \n"
                                "00:03.0  Observation [Validé] : Bien\n"
                                "          texte lu : « Bonjour à tous. »\n"
                                "00:05.0  Observation [Refusé] : il dit \"non\" puis part\n"
                                "00:12.0  Point de coupe [À discuter]\n"
                                "          texte lu : « Et | fin »\n"
                                "01:05.3 → 01:10.8 (5,5 s)  Passage à couper [À discuter] : trop long\n"
                                "          texte lu : « et puis voilà »\n";

// Timecodes count 25 frames a second: 0.02 s is half a frame and becomes frame 1, and 65.3 s is
// frame 1632.5, written as 1633, or 00:01:05:08. The observation at 5 has an end time, but its end
// and duration cells stay empty, as those belong to passages to cut. The x( )x delimiters are
// needed because "Temps (s)" contains the two characters that would close a plain raw string.
const char* const kSampleCSV =
    "\xEF\xBB\xBF"
    R"x("Temps (s)";"Temps";"Timecode";"Fin";"Timecode fin";"Durée (s)";"Type";"Statut";"Note";"Texte lu")x" "\r\n"
    R"x("";"—";"";"";"";"";"Commentaire";"Fait";"Bonne prise, bravo";"")x" "\r\n"
    R"x("0,02";"00:00.0";"00:00:00:01";"";"";"";"Début";"À discuter";"";"")x" "\r\n"
    R"x("3,00";"00:03.0";"00:00:03:00";"";"";"";"Observation";"Validé";"Bien";"Bonjour à tous.")x" "\r\n"
    R"x("5,00";"00:05.0";"00:00:05:00";"";"";"";"Observation";"Refusé";"il dit ""non"" puis part";"")x" "\r\n"
    R"x("12,00";"00:12.0";"00:00:12:00";"";"";"";"Point de coupe";"À discuter";"";"Et | fin")x" "\r\n"
    R"("65,30";"01:05.3";"00:01:05:08";"01:10.8";"00:01:10:20";"5,50";"Passage à couper";"À discuter";"trop long";"et puis voilà")" "\r\n";

// The out point is the in point plus the rounded duration, not the rounded end time. The last
// passage starts at frame 1633 and lasts 5.5 s, or 137.5 frames, rounded to 138; it therefore ends
// at 1771, 00:01:10:21, while the CSV gives its end as 00:01:10:20. The untimed comment has no
// event, and the début's blank text leaves an empty part after its last dash.
const char* const kSampleEDL =
    "TITLE: Mon titre\n"
    "FCM: NON-DROP FRAME\n"
    "\n"
    "001  001      V     C        00:00:00:01 00:00:00:02 00:00:00:01 00:00:00:02  \n"
    " |C:ResolveColorGreen |M:Début — À discuter —  |D:1\n"
    "\n"
    "002  001      V     C        00:00:03:00 00:00:03:01 00:00:03:00 00:00:03:01  \n"
    " |C:ResolveColorBlue |M:Observation — Validé — Bien — « Bonjour à tous. » |D:1\n"
    "\n"
    "003  001      V     C        00:00:05:00 00:00:05:01 00:00:05:00 00:00:05:01  \n"
    " |C:ResolveColorBlue |M:Observation — Refusé — il dit \"non\" puis part |D:1\n"
    "\n"
    "004  001      V     C        00:00:12:00 00:00:12:01 00:00:12:00 00:00:12:01  \n"
    " |C:ResolveColorRed |M:Point de coupe — À discuter — « Et / fin » |D:1\n"
    "\n"
    "005  001      V     C        00:01:05:08 00:01:10:21 00:01:05:08 00:01:10:21  \n"
    " |C:ResolveColorRed |M:Passage à couper — À discuter — trop long — « et puis voilà » |D:138\n";

// Kept apart from the tests so that the same bytes can be required under the default locale and
// under the French one.
void expectSampleExports()
{
    const QString title = u8("Mon titre");
    EXPECT_EQ(exported(ExportFormat::text, sampleNotes(), title, sampleLookups()), QByteArray(kSampleText));
    EXPECT_EQ(exported(ExportFormat::csv, sampleNotes(), title, sampleLookups()), QByteArray(kSampleCSV));
    EXPECT_EQ(exported(ExportFormat::edl, sampleNotes(), title, sampleLookups()), QByteArray(kSampleEDL));
}

// --- A small CMX 3600 reader: what an editing program reads of our marker lists.
struct EdlEvent {
    int number = 0;
    QString reel, track, transition;
    // Counted from 00:00:00:00 at 25 frames a second, so that lengths can be compared by
    // subtraction.
    long long sourceIn = 0, sourceOut = 0, recordIn = 0, recordOut = 0; // frames
    QString colour, name;
    long long duration = 0;
};
struct Edl {
    QString title;
    QString fcm;
    std::vector<EdlEvent> events;
    // Reading goes on after a fault, so one failure message can list all that were found.
    QStringList faults;
};

// For example 00:01:05:08 at 25 gives (1 × 60 + 5) × 25 + 8 = 1633. A code without exactly four
// parts gives -1, which no real position can equal.
long long framesOf(const QString& code, int fps)
{
    const QStringList parts = code.split(':');
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * fps
        + parts[3].toLongLong();
}

Edl readEdl(const QByteArray& bytes)
{
    Edl edl;
    if (bytes.contains('\r'))
        edl.faults << "carriage return";
    if (bytes.startsWith("\xEF\xBB\xBF"))
        edl.faults << "byte-order mark";
    const QStringList lines = QString::fromUtf8(bytes).split('\n');
    static const QRegularExpression titleLine("^TITLE: (.+)$");
    static const QRegularExpression fcmLine("^FCM: (DROP FRAME|NON-DROP FRAME)$");
    // Trailing white space is accepted because event lines end with two spaces.
    static const QRegularExpression eventLine(
        R"(^(\d{3,})\s+(\S+)\s+(V|A|B|A2)\s+(C|D|W\d+)\s+([\d:]+)\s+([\d:]+)\s+([\d:]+)\s+([\d:]+)\s*$)");
    // The name is matched greedily up to the last " |D:", and the duration must close the line.
    static const QRegularExpression markerLine(R"(^ \|C:(\S+) \|M:(.*) \|D:(\d+)$)");
    qsizetype i = 0;
    // Past the last line this returns an empty match, whose hasMatch is false, so a truncated file
    // is recorded as a fault and not read out of bounds. The index is captured by reference and
    // moves on only when a header line matched.
    auto match = [&](const QRegularExpression& re) { return i < lines.size() ? re.match(lines[i]) : QRegularExpressionMatch(); };
    if (auto m = match(titleLine); m.hasMatch())
        edl.title = m.captured(1), ++i;
    else
        edl.faults << "title line";
    if (auto m = match(fcmLine); m.hasMatch())
        edl.fcm = m.captured(1), ++i;
    else
        edl.faults << "FCM line";
    for (; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const auto event = eventLine.match(lines[i]);
        // An event is two lines, the edit and its marker, so the next line is examined before
        // either is accepted.
        const auto marker = i + 1 < lines.size() ? markerLine.match(lines[i + 1]) : QRegularExpressionMatch();
        if (!event.hasMatch() || !marker.hasMatch()) {
            // Only this line is given up; the next one is tried as the start of an event, so the
            // reader can find its place again.
            edl.faults << "line: " + lines[i];
            continue;
        }
        EdlEvent e;
        e.number = event.captured(1).toInt();
        e.reel = event.captured(2);
        e.track = event.captured(3);
        e.transition = event.captured(4);
        e.sourceIn = framesOf(event.captured(5), 25);
        e.sourceOut = framesOf(event.captured(6), 25);
        e.recordIn = framesOf(event.captured(7), 25);
        e.recordOut = framesOf(event.captured(8), 25);
        e.colour = marker.captured(1);
        e.name = marker.captured(2);
        e.duration = marker.captured(3).toLongLong();
        edl.events.push_back(e);
        // Steps over the marker line just read; the loop's own increment steps over the event
        // line.
        ++i;
    }
    return edl;
}

// The checks an editing program's import relies on.
void expectValidMarkers(const Edl& edl)
{
    EXPECT_TRUE(edl.faults.isEmpty()) << edl.faults.join(", ").toStdString();
    EXPECT_EQ(edl.fcm, "NON-DROP FRAME");
    for (size_t k = 0; k < edl.events.size(); ++k) {
        const EdlEvent& e = edl.events[k];
        // Numbers must run from 1 without gaps, even when untimed notes were left out.
        EXPECT_EQ(e.number, int(k) + 1);
        EXPECT_EQ(e.reel, "001");
        EXPECT_EQ(e.track, "V");
        EXPECT_EQ(e.transition, "C");
        EXPECT_EQ(e.recordIn, e.sourceIn);
        EXPECT_EQ(e.recordOut, e.sourceOut);
        EXPECT_GE(e.duration, 1);
        // The marker's own length and the distance between its timecodes are written separately
        // and must agree, as in 1771 - 1633 = 138. Rounding both ends on their own could break
        // this by a frame.
        EXPECT_EQ(e.sourceOut - e.sourceIn, e.duration) << "event " << e.number;
    }
}

// Opens like any device but refuses each write with -1, QIODevice's sign of an error. readData is
// overridden only because it is pure virtual.
class FailingDevice : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

} // namespace

TEST(DerushExports, SampleByteForByte) { expectSampleExports(); }

TEST(DerushExports, SameBytesUnderAFrenchLocale)
{
    lisorel::test::FrenchLocale french;
    // Fails the test when the locale could not be built or set; otherwise the comparison would
    // pass without having met a decimal comma.
    ASSERT_TRUE(french.active());
    expectSampleExports();
}

TEST(DerushExports, NoNotes)
{
    const auto lookups = ReadTextLookups::of(nullptr);
    EXPECT_EQ(exported(ExportFormat::text, {}, u8("Dérushage"), lookups), QByteArray("Dérushage — Dérushage\n\n"));
    EXPECT_EQ(exported(ExportFormat::csv, {}, {}, lookups),
              QByteArray("\xEF\xBB\xBF\"Temps (s)\";\"Temps\";\"Timecode\";\"Fin\";\"Timecode fin\";\"Durée (s)\";"
                         "\"Type\";\"Statut\";\"Note\";\"Texte lu\"\r\n"));
    // Untimed notes alone give an empty marker list.
    const DerushNotes untimed{makeNote(Kind::generale, std::nullopt, std::nullopt, "x")};
    // The two header lines remain, without the blank line that otherwise comes before the first
    // event.
    EXPECT_EQ(exported(ExportFormat::edl, untimed, u8("T"), lookups), QByteArray("TITLE: T\nFCM: NON-DROP FRAME\n"));
}

TEST(DerushExports, MarkerTitles)
{
    struct Case {
        const char* title;
        const char* line;
    };
    const QString long250 = QString(250, QLatin1Char('x'));
    // A title that is empty or blank falls back to an unaccented name, a bar becomes a slash, and
    // a line break becomes a space so that the title stays on one line.
    const Case cases[] = {
        {"   ", "TITLE: Derushage"},
        {"", "TITLE: Derushage"},
        {"Plan A | B", "TITLE: Plan A / B"},
        {" deux\nlignes ", "TITLE: deux lignes"},
    };
    const auto lookups = ReadTextLookups::of(nullptr);
    for (const Case& c : cases)
        EXPECT_TRUE(exported(ExportFormat::edl, {}, u8(c.title), lookups).startsWith(QByteArray(c.line) + "\n")) << c.title;
    // Of 250 characters, 200 are kept, with no ellipsis.
    EXPECT_TRUE(exported(ExportFormat::edl, {}, long250, lookups).startsWith("TITLE: " + QByteArray(200, 'x') + "\n"));
}

TEST(DerushExports, MarkerListReadsBackInFrames)
{
    DerushNotes notes{
        makeNote(Kind::generale, std::nullopt, std::nullopt, "avant"),
        makeNote(Kind::coupe, 12, 15, "a|b"),
        makeNote(Kind::coupe, 2.5, 5),      // half-frame in point: out − in must stay 63
        makeNote(Kind::coupe, 12, 12.02),   // half a frame long: 1 frame
        makeNote(Kind::coupe, 20, 19),      // backwards passage: at least 1 frame
        makeNote(Kind::fin, 3599.99, 3700), // a fin with t2 is one frame
        makeNote(Kind::note, 0.02),
    };
    // Starts and lengths that fall on many different fractions of a frame, for the check that out
    // minus in equals the duration. The first of them has no length at all and must still get one
    // frame.
    for (int i = 0; i < 40; ++i)
        notes.push_back(makeNote(Kind::coupe, 100 + i * 1.37, 100 + i * 1.37 + i * 0.513));
    const QByteArray bytes = exported(ExportFormat::edl, notes, u8("Prise | une"), ReadTextLookups::of(nullptr));
    const Edl edl = readEdl(bytes);
    expectValidMarkers(edl);
    EXPECT_EQ(edl.title, "Prise / une");
    // One note of the list is untimed and has no event. The ASSERT also protects the indexes used
    // below.
    ASSERT_EQ(edl.events.size(), notes.size() - 1);

    // Returns a copy of the first event at that frame. Two passages start at frame 300, so those
    // are reached by index instead.
    auto byStart = [&](long long frame) {
        for (const EdlEvent& e : edl.events)
            if (e.sourceIn == frame)
                return e;
        ADD_FAILURE() << "no event at frame " << frame;
        return EdlEvent{};
    };
    const EdlEvent first = edl.events.front();
    EXPECT_EQ(first.sourceIn, 1);
    EXPECT_EQ(first.colour, "ResolveColorBlue");
    // 2.5 s is 62.5 frames, rounded to 63 both as the start and as the length, hence the end at
    // 126. Rounding the end time, frame 125, would leave only 62.
    EXPECT_EQ(byStart(63).duration, 63);
    EXPECT_EQ(byStart(63).sourceOut, 126);
    // In time order the notes at 0.02 and 2.5 come first, so the two that start at 12 are events 2
    // and 3, in their stored order.
    const EdlEvent cut = edl.events[2];
    EXPECT_EQ(cut.sourceIn, 300);
    EXPECT_EQ(cut.sourceOut, 375);
    EXPECT_EQ(cut.duration, 75);
    EXPECT_EQ(cut.colour, "ResolveColorRed");
    EXPECT_EQ(cut.name, u8("Passage à couper — À discuter — a/b"));
    EXPECT_EQ(edl.events[3].duration, 1); // 12 → 12.02
    EXPECT_EQ(byStart(500).duration, 1);
    // The frame comes from the program's own framesAt, so these two lines check the colour and the
    // length, not the position.
    EXPECT_EQ(byStart(framesAt(3599.99, 25)).colour, "ResolveColorYellow");
    EXPECT_EQ(byStart(framesAt(3599.99, 25)).duration, 1);
}

TEST(DerushExports, MarkerNameParts)
{
    // Each round adds three characters, the accented letter with its extra mark, the b and the
    // space. Trimmed, that makes 89, enough to pass the limit of 80 for a quotation in a marker
    // name.
    QString longQuote;
    for (int i = 0; i < 30; ++i)
        longQuote += u8("é\u0301b ");
    const auto lookups = fixedLookups({{1, longQuote.trimmed()}, {2, u8("  ")}}, {});
    const DerushNotes notes{makeNote(Kind::coupe, 1, std::nullopt, "x", Status::fait),
                            makeNote(Kind::note, 2, std::nullopt, "", Status::valide)};
    const Edl edl = readEdl(exported(ExportFormat::edl, notes, u8("t"), lookups));
    ASSERT_EQ(edl.events.size(), 2u);
    EXPECT_EQ(edl.events[0].name,
              u8("Point de coupe — Fait — x — « ") + firstCharacters(longQuote.trimmed(), 80) + u8(" »"));
    // A quotation of spaces is kept as a part, and collapses to "« »".
    EXPECT_EQ(edl.events[1].name, u8("Observation — Validé — « »"));
}

TEST(DerushExports, CsvReadsBackInASpreadsheet)
{
    // Besides quotes, a line break and a semicolon, four texts start with =, +, - or @, which a
    // spreadsheet may take for a formula; they must come back as the same text.
    const DerushNotes notes{
        makeNote(Kind::note, 1.5, std::nullopt, "Très « réussi », à l'œil", Status::valide),
        makeNote(Kind::note, 2, std::nullopt, "il dit \"oui\"\net part"),
        makeNote(Kind::note, 3, std::nullopt, "=1+1"),
        makeNote(Kind::note, 4, std::nullopt, "+33 6 12"),
        makeNote(Kind::note, 5, std::nullopt, "-2"),
        makeNote(Kind::note, 6, std::nullopt, "@tous"),
        makeNote(Kind::generale, std::nullopt, std::nullopt, "ça;va"),
    };
    const QByteArray csv = exported(ExportFormat::csv, notes, {}, fixedLookups({{1.5, u8("Bonjour à tous.")}}, {}));
    lisorel::test::TempFolder folder;
    lisorel::test::writeFile(folder.file("notes.csv"), csv);

    // Import as a user sets it: semicolon, double quote, UTF-8, from line 1; quoted
    // fields as text and formulas not evaluated. Export as tab-separated text.
    QProcess soffice;
    // A user profile inside the temporary folder keeps the run apart from the settings and open
    // windows of whoever runs the tests.
    soffice.setWorkingDirectory(folder.path());
    soffice.start("soffice", {"-env:UserInstallation=file://" + folder.file("profile"), "--headless",
                              "--infilter=CSV:59,34,76,1,,0,true,false,false,false,false,false,false",
                              "--convert-to", "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,true,true,false,false",
                              "--outdir", folder.file("out"), folder.file("notes.csv")});
    ASSERT_TRUE(soffice.waitForFinished(120000));
    // The wait above tells only that the process ended, not that it converted anything, so the
    // output itself is read and must not be empty.
    const QString text = QString::fromUtf8(lisorel::test::readFile(folder.file("out/notes.csv")));
    ASSERT_FALSE(text.isEmpty()) << soffice.readAllStandardError().toStdString();

    // Cells of the tab-separated text: quoted with doubled quotes, or bare.
    std::vector<QStringList> rows;
    // Splitting at line breaks is enough because the export has already turned the break inside a
    // note into a space.
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        QStringList cells;
        for (const QString& cell : line.split('\t')) {
            if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
                cells << cell.mid(1, cell.size() - 2).replace("\"\"", "\"");
            else
                cells << cell;
        }
        rows.push_back(cells);
    }
    std::vector<QStringList> expected;
    // The expected cells are cut from the exported bytes themselves, so the comparison shows that
    // the spreadsheet finds the same cells as were written.
    for (const QString& line : QString::fromUtf8(csv).mid(1).split("\r\n", Qt::SkipEmptyParts)) {
        QStringList cells;
        // Splits at the quote, semicolon, quote between two fields, so the semicolon inside
        // "ça;va" does not split its cell. The first and last cells keep an outer quote, which is
        // removed before doubled quotes are halved.
        for (QString cell : line.split(QStringLiteral("\";\"")))
            cells << cell.remove(QRegularExpression("^\"|\"$")).replace("\"\"", "\"");
        expected.push_back(cells);
    }
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.front().front(), "Temps (s)"); // no byte-order mark in the first cell
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], expected[r]) << "row " << r;
    // Ties one cell to a literal value: row 0 is the header, row 1 the untimed comment and row 2
    // the note at 1.5, so row 3 is the note at 2; column 8 is the note's text.
    EXPECT_EQ(expected[3][8], u8("il dit \"oui\" et part"));
}

TEST(DerushExports, FailedWriteIsReported)
{
    FailingDevice device;
    device.open(QIODevice::WriteOnly);
    // The same open device serves all three formats, since a refused write changes nothing in it.
    for (ExportFormat format : {ExportFormat::text, ExportFormat::csv, ExportFormat::edl})
        EXPECT_FALSE(writeExport(device, format, sampleNotes(), u8("t"), sampleLookups()));
}

TEST(DerushExports, FileNames)
{
    struct Case {
        QString title;
        ExportFormat format;
        QString name;
    };
    const QString flag = u8("🇫🇷");
    QString flags40;
    for (int i = 0; i < 40; ++i)
        flags40 += flag;
    // Separators and other reserved characters become spaces, and a title of dots alone gets a
    // fallback other than that of an empty title. The long title stops after a whole word, at 36
    // characters. Forty flags would take 320 bytes in UTF-8; 15 whole ones are kept, or 120 bytes.
    const Case cases[] = {
        {u8("Mon discours"), ExportFormat::text, u8("Mon discours — notes.txt")},
        {u8(""), ExportFormat::csv, u8("Dérushage — notes.csv")},
        {u8("a/b: c?"), ExportFormat::edl, u8("a b c — notes.edl")},
        {u8("..."), ExportFormat::edl, u8("Enregistrement — notes.edl")},
        {u8("Un titre vraiment beaucoup trop long pour un nom de fichier"), ExportFormat::text,
         u8("Un titre vraiment beaucoup trop long — notes.txt")},
        {flags40, ExportFormat::csv, flags40.left(15 * flag.size()) + u8(" — notes.csv")},
    };
    for (const Case& c : cases) {
        const QString name = exportFileName(c.title, c.format);
        EXPECT_EQ(name, c.name) << c.title.toStdString();
        // Measured in UTF-8 bytes because common file systems limit a name to 255 bytes, not
        // characters.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}
