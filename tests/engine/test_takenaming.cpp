/*
 * Pins down the texts made for a take: file names, take numbers, durations, sizes and the
 * invitation. Most checks are tables of inputs with their exact results, so that a change of
 * rounding, separator or limit shows up here. Names are cut by characters and by UTF-8 bytes,
 * whichever limit is reached first. Take numbers live in the defaults under a key made of the day
 * and the cleaned title, and asking for one is kept apart from counting it.
 */
#include "engine/finishedtake.h"
#include "engine/takenaming.h"

#include "base/defaults.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(TakeNamingTest, SanitizeFileName)
{
    const QString fiftyFour = u("Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn Opqrstuvwx");
    struct Case {
        QString text;
        int length;
        QString expected;
    };
    // Inputs with nothing usable give "Enregistrement". Forbidden and control characters act as
    // spaces, and runs of spaces become one: in "  Le/discours: final?  " the slash separates two
    // words, the colon merges with the space after it, and the question mark goes with the
    // trailing spaces.
    for (const Case& c : {
             Case{QString(), 40, u("Enregistrement")},
             Case{u("   "), 40, u("Enregistrement")},
             Case{u("???"), 40, u("Enregistrement")},
             Case{u("  Le/discours: final?  "), 40, u("Le discours final")},
             Case{u("Un\tdeux\ntrois\u00A0quatre"), 40, u("Un deux trois quatre")},
             Case{u("--- Titre ..."), 40, u("Titre")},
             Case{u("a\u200Bb\u0007c#d%e{f}g^h~i[j]k`l|m<n>o*p\"q\\r"), 40,
                  u("a b c d e f g h i j k l m n o p q r")},
             Case{QString(40, QLatin1Char('x')), 40, QString(40, QLatin1Char('x'))},
             // The last space within 40 characters has 32 before it: more than 20.
             Case{fiftyFour, 40, u("Abcdefghij Klmnopqrst Uvwxyzabcd")},
             Case{QString(45, QLatin1Char('y')), 40, QString(40, QLatin1Char('y'))},
             // Only 2 characters precede the only space: no cut there.
             Case{u("Un ") + QString(42, QLatin1Char('z')), 40, u("Un ") + QString(37, QLatin1Char('z'))},
             // A dash left at the end of a cut goes.
             Case{u("Abcdefghijklmnopqrstuvwxyz-abcdefghijklmnopqrstu"), 27, u("Abcdefghijklmnopqrstuvwxyz")},
             // Accented letters decomposed count as one character each.
             Case{u("E\u0301te\u0301 e\u0301te\u0301"), 6, u("E\u0301te\u0301 e\u0301t")},
         }) {
        SCOPED_TRACE(c.text.toStdString());
        // The byte cap is three times the length, which leaves the length to decide: the
        // decomposed case ends at 6 characters and 12 bytes, below its cap of 18.
        EXPECT_EQ(sanitizeFileName(c.text, c.length, 3 * c.length), c.expected);
    }
}

TEST(TakeNamingTest, NamesStayWithinTheirBytesAtACharacterBoundary)
{
    // 40 characters of 4 bytes each: the byte cap binds before the length.
    QString emoji;
    // Each emoji is one character for the length limit, two UTF-16 units in a QString and four
    // bytes in UTF-8. The checks below depend on keeping the three counts apart.
    for (int i = 0; i < 40; ++i)
        emoji += u("😀");
    const QString title = sanitizeFileName(emoji, kTitleNameLength, kTitleNameBytes);
    EXPECT_EQ(title.toUtf8().size(), 120);
    EXPECT_EQ(title, emoji.left(60)); // 30 whole characters, no half of a pair

    // Three-byte characters: 41 × 3 > 120 → 40 characters would be 120 bytes exactly.
    const QString cjk = QString(45, QChar(0x6F22));
    EXPECT_EQ(sanitizeFileName(cjk, kTitleNameLength, kTitleNameBytes), QString(40, QChar(0x6F22)));

    // A person's name of 24 three-byte characters holds 20 of them.
    EXPECT_EQ(sanitizeFileName(QString(24, QChar(0x6F22)), kPersonNameLength, kPersonNameBytes),
              QString(20, QChar(0x6F22)));

    // The longest suggested name stays under the 255 bytes of a file name.
    const QString name = recordingBaseName(emoji, emoji, QDateTime(QDate(2025, 3, 14), QTime(10, 5)), 99999);
    // Long emoji texts for both title and person push both parts towards their limits. The
    // separators weigh as well: " — " is five bytes, because the dash alone takes three. The
    // extension is added here since the base name comes without it.
    EXPECT_LE((name + u(".mov")).toUtf8().size(), 255);
}

TEST(TakeNamingTest, RecordingBaseName)
{
    const QDateTime date(QDate(2025, 3, 14), QTime(10, 5));
    EXPECT_EQ(recordingBaseName(u("Mon discours"), u("Zoé"), date, 2),
              u("Mon discours — 2025-03-14 10h05 — Zoé — prise 2"));
    // A person whose cleaned name would be just the fallback word is left out with its separator,
    // even when that word was typed as the name. An empty title, checked below, keeps the fallback
    // instead.
    for (const char* person : {"", "  ", "???", "Enregistrement"})
        EXPECT_EQ(recordingBaseName(u("Mon discours"), u(person), date, 1),
                  u("Mon discours — 2025-03-14 10h05 — prise 1"))
            << person;
    EXPECT_EQ(recordingBaseName(QString(), u("Léo"), date, 3), u("Enregistrement — 2025-03-14 10h05 — Léo — prise 3"));
}

TEST(TakeNamingTest, TakeNumbersCountPerTitleAndDay)
{
    MemoryDefaults defaults;
    const QDateTime day1(QDate(2025, 3, 14), QTime(10, 5));
    const QDateTime day2(QDate(2025, 3, 15), QTime(9, 0));

    // With false the number is only looked up: two calls give the same 1 and nothing is stored.
    // With true it is also counted, so the next look-up gives 2.
    EXPECT_EQ(nextTakeNumber(u("Mon discours"), day1, false, defaults), 1);
    EXPECT_EQ(nextTakeNumber(u("Mon discours"), day1, false, defaults), 1);
    EXPECT_FALSE(defaults.contains(u("recording.takes")));
    EXPECT_EQ(nextTakeNumber(u("Mon discours"), day1, true, defaults), 1);
    EXPECT_EQ(nextTakeNumber(u("Mon/Discours"), day1, false, defaults), 2); // one counter for both
    EXPECT_EQ(nextTakeNumber(u("mon discours"), day1, true, defaults), 2);
    EXPECT_EQ(nextTakeNumber(u("Autre"), day1, true, defaults), 1);
    // The keys hold the day and the cleaned title in lower case, which is why "Mon/Discours" and
    // "mon discours" shared a counter that now stands at 2.
    EXPECT_EQ(defaults.object(u("recording.takes")),
              (QJsonObject{{u("2025-03-14|mon discours"), 2}, {u("2025-03-14|autre"), 1}}));

    // A new day keeps only its own counters.
    EXPECT_EQ(nextTakeNumber(u("Mon discours"), day2, true, defaults), 1);
    // Counting on the second day dropped both entries of the first, so the stored object does not
    // grow from day to day.
    EXPECT_EQ(defaults.object(u("recording.takes")), (QJsonObject{{u("2025-03-15|mon discours"), 1}}));

    // One unreadable value makes the whole dictionary count as empty.
    for (const QJsonValue& bad : {QJsonValue(u("3")), QJsonValue(2.5), QJsonValue(true)}) {
        // The entry for "mon discours" is valid by itself. Had just the bad neighbour been
        // skipped, the answer would be 5 and not 1.
        defaults.setValue(u("recording.takes"),
                          QJsonObject{{u("2025-03-15|mon discours"), 4}, {u("2025-03-15|autre"), bad}});
        EXPECT_EQ(nextTakeNumber(u("Mon discours"), day2, false, defaults), 1);
    }
    defaults.setValue(u("recording.takes"), u("pas un dictionnaire"));
    EXPECT_EQ(nextTakeNumber(u("Mon discours"), day2, true, defaults), 1);
}

TEST(TakeNamingTest, DurationAndSizeTexts)
{
    // Below one second the text stays "0 s", so 0.6 is not rounded up. From there seconds are
    // rounded before they are split: 59.5 becomes 60 and reads "1 min 00 s". From an hour on the
    // seconds are dropped: 3725 is 1 h 2 min 5 s and reads "1 h 02 min".
    const std::pair<double, const char*> durations[] = {
        {0, "0 s"},           {-3, "0 s"},           {0.6, "0 s"},          {1.4, "1 s"},           {59.4, "59 s"},         {59.5, "1 min 00 s"},
        {125, "2 min 05 s"},  {3599.5, "1 h 00 min"}, {3725, "1 h 02 min"},  {std::nan(""), "0 s"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(takeDurationText(seconds), u(text)) << seconds;

    // Units are decimal and chosen before rounding, so 999500 reads "1000 ko" and not "1 Mo". A
    // small file shows at least 1 ko, gigabytes get one decimal after a comma, and sizes of zero
    // or less give a dash.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "—"},           {-5, "—"},          {499, "1 ko"},        {1500, "2 ko"},
        {999500, "1000 ko"}, {1500000, "2 Mo"}, {1560000000, "1,6 Go"}, {12000000000, "12,0 Go"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(fileSizeText(bytes), u(text)) << bytes;
}

TEST(TakeNamingTest, InvitationText)
{
    FinishedTake take;
    take.title = u("Mon discours");
    take.person = u("Zoé");
    // The empty name must vanish from the list without leaving a comma: the text reads "avec Zoé,
    // Léo."
    take.others = {u("Léo"), QString()};
    take.take = 2;
    take.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5));
    take.duration = 125;
    EXPECT_EQ(invitationText(take, u("https://exemple.fr/temoin.html#abc")),
              u("Le témoin de l'enregistrement « Mon discours » (prise 2, 14/03/2025 à 10h05, 2 min 05 s) est prêt, "
                "avec Zoé, Léo.\n"
                "Regarde-le et note les endroits à couper ou à garder (le texte lu défile avec la vidéo) :\n"
                "https://exemple.fr/temoin.html#abc\n"
                "Lien privé, valable 30 jours."));

    // In another time zone the date is that zone's.
    take.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
    // QTimeZone(3600) lies 3600 seconds east of UTC, so 10h05 UTC is written as 11h05.
    EXPECT_TRUE(invitationText(take, u("lien"), QTimeZone(3600)).contains(u("14/03/2025 à 11h05")));

    take.title.clear();
    take.person.clear();
    take.others.clear();
    // Keeps the first line alone, where the title and the names stand.
    const QString first = invitationText(take, u("lien")).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(first.startsWith(u("Le témoin de l'enregistrement « Sans titre » (prise 2")));
    // With neither person nor others the whole "avec" part goes, and the sentence ends right after
    // the bracket.
    EXPECT_TRUE(first.endsWith(u("2 min 05 s) est prêt.")));
}

} // namespace
} // namespace lisorel::test
