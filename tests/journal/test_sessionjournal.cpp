/*
 * Opens journals on a hand-moved clock, logs events and checks the JSON they produce, either on
 * disk or through payload(). While a journal is open, a timer tick or a forced checkpoint writes a
 * .encours snapshot; closing it leaves a .json file instead and runs an upload pass. An event is
 * an array of seconds since opening, kind, then arguments, so the first argument sits at index 2.
 * The sharing switch, the upload hook and the list of open names belong to the process and not to
 * one journal, so the fixture resets the first two around each test.
 */
#include "journal/sessionjournal.h"

#include "base/defaults.h"
#include "journal/journalsettings.h"
#include "support/manualtime.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lisorel;

namespace {

// A journal in a private folder, on a clock and a queue that the test moves.
class JournalTest : public ::testing::Test {
protected:
    // An absent key means that sharing is on, so each test starts with texts kept. The hook only
    // counts upload passes.
    void SetUp() override
    {
        Defaults::shared().remove(QStringLiteral("journal.shareText"));
        SessionJournal::setUploadPass([this] { ++uploadPasses; });
    }
    // The hook captures this fixture, which is destroyed after the test, so it has to be cleared
    // here.
    void TearDown() override
    {
        SessionJournal::setUploadPass(nullptr);
        Defaults::shared().remove(QStringLiteral("journal.shareText"));
    }

    // Reads the shared defaults, so a test sets the text choice through Defaults::shared() before
    // it calls this.
    std::unique_ptr<SessionJournal> makeJournal(QJsonObject meta = {})
    {
        return std::make_unique<SessionJournal>(std::move(meta), Services{clock, scheduler, Defaults::shared()},
                                                folder.path());
    }

    QString path(const SessionJournal& journal, const char* extension) const
    {
        return folder.file(journal.name() + QLatin1Char('.') + QLatin1String(extension));
    }

    // The file as JSON; an empty object when it is missing or does not parse.
    QJsonObject read(const QString& file) const
    {
        // Snapshots from the timer may still be queued; without the wait the file could be missing
        // or one snapshot behind.
        SessionJournal::waitForWrites();
        return QJsonDocument::fromJson(test::readFile(file)).object();
    }

    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }

    // The scheduler takes this clock's address, so the clock must be declared first. The 700 ms
    // show that dates in the file drop the fraction: 10:00:00.700 is written as 10:00:00Z.
    ManualClock clock{500.0, QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 700), Qt::UTC)};
    ManualScheduler scheduler{&clock};
    test::TempFolder folder;
    int uploadPasses = 0;
};

QJsonArray events(const QJsonObject& file) { return file.value(QStringLiteral("events")).toArray(); }

} // namespace

TEST_F(JournalTest, NameIsUnixSecondsAndEightUpperCaseHexDigits)
{
    auto journal = makeJournal();
    const QString expectedSeconds = QString::number(clock.now().toSecsSinceEpoch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + expectedSeconds + QStringLiteral("-[0-9A-F]{8}$"))
                    .match(journal->name())
                    .hasMatch())
        << journal->name().toStdString();
    // Time has not moved, so the seconds are equal and the eight digits alone must differ.
    EXPECT_NE(makeJournal()->name(), journal->name());
}

TEST_F(JournalTest, JournalWithoutUsefulEventsIsNeverWritten)
{
    auto journal = makeJournal();
    journal->log(QStringLiteral("play"), {1});
    journal->log(QStringLiteral("speed"), {62.5});
    journal->log(QStringLiteral("manual"), {40});
    // 65 s passes the ticks at 20, 40 and 60 s. Neither they, nor the forced checkpoint, nor the
    // close may write when play, speed and manual are the only kinds logged.
    scheduler.advance(65);
    journal->checkpoint(true);
    journal->close({{QStringLiteral("lastWord"), 3}});
    SessionJournal::waitForWrites();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(uploadPasses, 0);
}

TEST_F(JournalTest, SnapshotsEveryTwentySecondsThenClosesIntoJson)
{
    auto journal = makeJournal({{QStringLiteral("engine"), QStringLiteral("apple")},
                                {QStringLiteral("lastWord"), 1}});
    EXPECT_TRUE(SessionJournal::openJournalNames().contains(journal->name()));
    journal->log(QStringLiteral("play"), {1});
    scheduler.advance(20);
    EXPECT_TRUE(files().isEmpty()) << "nothing worth keeping yet";

    // The next event lands at 20 + 1.2346 = 21.2346 s, stored as 21.235.
    clock.advance(1.2346);
    journal->log(QStringLiteral("voice"), {1});
    scheduler.advance(18.7);
    EXPECT_TRUE(files().isEmpty());
    // Time stands at 39.9346 s, just short of the tick at 40 s, and this step crosses it. The
    // earlier play event is then written along with the voice event.
    scheduler.advance(1.3);
    const QJsonObject snapshot = read(path(*journal, "encours"));
    ASSERT_EQ(events(snapshot).size(), 2);
    EXPECT_EQ(events(snapshot)[1].toArray(), (QJsonArray{21.235, QStringLiteral("voice"), 1}));

    journal->log(QStringLiteral("heard"), {QStringLiteral("bonjour")});
    scheduler.advance(20);
    EXPECT_EQ(events(read(path(*journal, "encours"))).size(), 3);

    journal->close({{QStringLiteral("lastWord"), 7}});
    // Checked without a wait: the snapshot has to be gone by the time close returns.
    EXPECT_FALSE(QFile::exists(path(*journal, "encours")));
    const QJsonObject closed = read(path(*journal, "json"));
    EXPECT_EQ(closed.value(QStringLiteral("app")).toString(), QStringLiteral("mac"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\S+ \(\S+\)$)"))
                    .match(closed.value(QStringLiteral("version")).toString())
                    .hasMatch());
    EXPECT_EQ(closed.value(QStringLiteral("startedAt")).toString(), QStringLiteral("2026-03-02T10:00:00Z"));
    // 20 + 1.2346 + 18.7 + 1.3 + 20 = 61.2346 s after 10:00:00.700 is 10:01:01.9346, cut to the
    // second and not rounded up to 10:01:02.
    EXPECT_EQ(closed.value(QStringLiteral("endedAt")).toString(), QStringLiteral("2026-03-02T10:01:01Z"));
    const QJsonObject meta = closed.value(QStringLiteral("meta")).toObject();
    // lastWord was 1 at opening; close merges its own meta over it and leaves engine alone.
    EXPECT_EQ(meta.value(QStringLiteral("lastWord")).toInt(), 7) << "the extra meta wins";
    EXPECT_EQ(meta.value(QStringLiteral("engine")).toString(), QStringLiteral("apple"));
    EXPECT_FALSE(closed.contains(QStringLiteral("script")));
    EXPECT_EQ(events(closed).size(), 3);
    EXPECT_EQ(uploadPasses, 1);
    EXPECT_FALSE(SessionJournal::openJournalNames().contains(journal->name()));

    // Closed: events, snapshots and a second close do nothing.
    journal->log(QStringLiteral("heard"), {QStringLiteral("encore")});
    journal->close({{QStringLiteral("lastWord"), 9}});
    scheduler.advance(60);
    journal->checkpoint(true);
    EXPECT_EQ(journal->eventCount(), 3);
    EXPECT_EQ(read(path(*journal, "json")), closed);
    EXPECT_EQ(files(), QStringList{journal->name() + QStringLiteral(".json")});
    EXPECT_EQ(uploadPasses, 1);
}

TEST_F(JournalTest, EventTimesAreRoundedToTheMillisecond)
{
    auto journal = makeJournal();
    const double start = clock.mediaTime();
    struct Case {
        double elapsed;
        double t;
    };
    for (const Case c : {Case{1.2346, 1.235}, Case{1.2344, 1.234}, Case{61.0, 61.0}, Case{0.0004, 0.0}}) {
        // Set outright, the media time can also run backwards, here from 61.0 to 0.0004. The
        // journal neither sorts the events nor holds the time at its last value.
        clock.setMediaTime(start + c.elapsed);
        journal->log(QStringLiteral("sync"), {});
    }
    const QJsonObject file = journal->payload();
    ASSERT_EQ(events(file).size(), 4);
    EXPECT_DOUBLE_EQ(events(file)[0].toArray()[0].toDouble(), 1.235);
    EXPECT_DOUBLE_EQ(events(file)[1].toArray()[0].toDouble(), 1.234);
    EXPECT_DOUBLE_EQ(events(file)[2].toArray()[0].toDouble(), 61.0);
    EXPECT_DOUBLE_EQ(events(file)[3].toArray()[0].toDouble(), 0.0);
}

// A heard event is dropped when its text equals the last heard text, whatever kinds came between.
// Only that last text counts, so bonjour, bonjour à, bonjour keeps all three. Accents are compared
// in one normal form: U+00E0 equals a followed by U+0300, and the first spelling is kept. A heard
// event with no text or with a number is kept and leaves the last text as it was, so the second
// salut is still a repeat.
TEST_F(JournalTest, RepeatedHeardTextIsKeptOnce)
{
    struct Case {
        const char* title;
        std::vector<std::pair<QString, JournalArgs>> logged;
        std::vector<int> kept; // indexes into logged
    };
    const QString heard = QStringLiteral("heard");
    const std::vector<Case> cases{
        {"same text after another kind",
         {{heard, {QStringLiteral("bonjour")}}, {QStringLiteral("match"), {0, 2, 0}}, {heard, {QStringLiteral("bonjour")}}},
         {0, 1}},
        {"growing then shrinking transcript",
         {{heard, {QStringLiteral("bonjour")}}, {heard, {QStringLiteral("bonjour à")}}, {heard, {QStringLiteral("bonjour")}}},
         {0, 1, 2}},
        {"composed and decomposed accents are one text",
         {{heard, {QString::fromUtf8("bonjour \xC3\xA0")}}, {heard, {QString::fromUtf8("bonjour a\xCC\x80")}}},
         {0}},
        {"heard without text leaves the last text alone",
         {{heard, {QStringLiteral("salut")}}, {heard, {}}, {heard, {5}}, {heard, {QStringLiteral("salut")}}},
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        auto journal = makeJournal();
        for (const auto& [kind, args] : c.logged)
            journal->log(kind, args);
        const QJsonArray written = events(journal->payload());
        ASSERT_EQ(written.size(), qsizetype(c.kept.size())) << c.title;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const auto& [kind, args] = c.logged[size_t(c.kept[i])];
            // Built from the back: kind is prepended first, then time, which gives [0.0, "heard",
            // "bonjour"]. The time is 0.0 because the clock does not move in this test.
            QJsonArray expected = args;
            expected.prepend(kind);
            expected.prepend(0.0);
            EXPECT_EQ(written[qsizetype(i)].toArray(), expected) << c.title << " #" << i;
        }
    }
}

TEST_F(JournalTest, KeepsAtMostFortyThousandEvents)
{
    auto journal = makeJournal();
    // Runs kMaxEvents + 1 times, so one event is over the limit. The newest is the one refused:
    // the last event kept carries kMaxEvents - 1.
    for (int i = 0; i <= SessionJournal::kMaxEvents; ++i)
        journal->log(QStringLiteral("sync"), {i});
    EXPECT_EQ(journal->eventCount(), SessionJournal::kMaxEvents);
    journal->close();
    const QJsonArray written = events(read(path(*journal, "json")));
    ASSERT_EQ(written.size(), SessionJournal::kMaxEvents);
    EXPECT_EQ(written.last().toArray()[2].toInt(), SessionJournal::kMaxEvents - 1);
}

// JSON has no NaN or infinity, and half a surrogate pair is not valid text. Such numbers become
// null in arguments, nested arrays and meta alike, the lone surrogate becomes U+FFFD, and the
// values beside them stay.
TEST_F(JournalTest, BadValuesAreSanitisedAndLaterWritesGoOn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString loneSurrogate = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("c");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xA4"); // a valid pair stays
    auto journal = makeJournal({{QStringLiteral("speed"), nan}, {QStringLiteral("words"), 12}});

    journal->log(QStringLiteral("sync"), {nan, 2.5});
    journal->log(QStringLiteral("audio"), {0, QJsonArray{1.0, -inf, 3}, loneSurrogate + emoji});
    scheduler.advance(20);
    const QJsonArray snapshot = events(read(path(*journal, "encours")));
    ASSERT_EQ(snapshot.size(), 2);
    EXPECT_EQ(snapshot[0].toArray(), (QJsonArray{0.0, QStringLiteral("sync"), QJsonValue::Null, 2.5}));
    const QJsonArray audio = snapshot[1].toArray();
    // Index 0 is the time and 1 the kind, so the nested array, as second argument, is at 3 and the
    // text at 4.
    EXPECT_EQ(audio[3].toArray(), (QJsonArray{1.0, QJsonValue::Null, 3}));
    EXPECT_EQ(audio[4].toString(), QStringLiteral("ab") + QChar(QChar::ReplacementCharacter) + QStringLiteral("c") + emoji);

    journal->log(QStringLiteral("voice"), {1});
    journal->close({{QStringLiteral("lastWord"), inf}});
    const QJsonObject closed = read(path(*journal, "json"));
    EXPECT_EQ(events(closed).size(), 3);
    // isNull is false for a missing key, so this also proves that the key was kept.
    EXPECT_TRUE(closed.value(QStringLiteral("meta")).toObject().value(QStringLiteral("speed")).isNull());
    EXPECT_TRUE(closed.value(QStringLiteral("meta")).toObject().value(QStringLiteral("lastWord")).isNull());
    EXPECT_EQ(closed.value(QStringLiteral("meta")).toObject().value(QStringLiteral("words")).toInt(), 12);
}

// A stored false turns sharing off. A missing value, or a text such as "non", reads as on.
TEST_F(JournalTest, ShareTextSwitchReadsTheDefaultsKey)
{
    MemoryDefaults defaults;
    EXPECT_TRUE(SessionJournal::shareText(defaults)) << "absent";
    defaults.setValue(QStringLiteral("journal.shareText"), QStringLiteral("non"));
    EXPECT_TRUE(SessionJournal::shareText(defaults)) << "a text";
    defaults.setValue(QStringLiteral("journal.shareText"), false);
    EXPECT_FALSE(SessionJournal::shareText(defaults));
    defaults.setValue(QStringLiteral("journal.shareText"), true);
    EXPECT_TRUE(SessionJournal::shareText(defaults));
}

// The second model starts on. False gives signal 1, the same false again gives none, and the text
// "non" reads as on and gives signal 2. That last change goes straight to the defaults, so a model
// follows the store and not just its sibling.
TEST_F(JournalTest, EverySettingsModelFollowsAChangeMadeThroughAnother)
{
    MemoryDefaults defaults;
    JournalSettings first(defaults);
    JournalSettings second(defaults);
    QSignalSpy heard(&second, &JournalSettings::shareTextChanged);
    first.setShareText(false);
    EXPECT_FALSE(second.shareText());
    first.setShareText(false);
    defaults.setValue(QStringLiteral("journal.shareText"), QStringLiteral("non"));
    EXPECT_TRUE(second.shareText()) << "a text reads as the initial value";
    EXPECT_EQ(heard.count(), 2) << "only real changes";
}

// With sharing off, a heard event stores its number of words instead of the text, and the script
// is left out. Extra spaces do not count: "  bonjour à  tous " gives 3, and an empty text gives 0.
TEST_F(JournalTest, PrivateTextKeepsNeitherScriptNorHeardWords)
{
    // Has to come before makeJournal, because a journal takes the choice in force when it opens.
    Defaults::shared().setValue(QStringLiteral("journal.shareText"), false);
    auto journal = makeJournal();
    journal->setScript(QStringList{QStringLiteral("Bonjour"), QStringLiteral("à"), QStringLiteral("tous")});
    journal->log(QStringLiteral("heard"), {QStringLiteral("  bonjour à  tous ")});
    journal->log(QStringLiteral("heard"), {QString()});
    journal->log(QStringLiteral("status"), {QStringLiteral("error"), QStringLiteral("Micro refusé")});

    // Ticking the box while reading does not hand over what was said with it unticked.
    Defaults::shared().setValue(QStringLiteral("journal.shareText"), true);
    journal->log(QStringLiteral("heard"), {QStringLiteral("bonjour à tous et")});
    journal->close();
    // The raw bytes are needed as well as the JSON, to show that the heard words appear nowhere in
    // the file. The comma operator makes the wait come first.
    const QByteArray bytes = (SessionJournal::waitForWrites(), test::readFile(path(*journal, "json")));
    const QJsonObject closed = QJsonDocument::fromJson(bytes).object();
    EXPECT_FALSE(closed.contains(QStringLiteral("script")));
    const QJsonArray written = events(closed);
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[0].toArray(), (QJsonArray{0.0, QStringLiteral("heard"), 3}));
    EXPECT_EQ(written[1].toArray(), (QJsonArray{0.0, QStringLiteral("heard"), 0}));
    EXPECT_EQ(written[2].toArray()[3].toString(), QStringLiteral("Micro refusé")) << "status texts are not speech";
    EXPECT_EQ(written[3].toArray(), (QJsonArray{0.0, QStringLiteral("heard"), 4}));
    EXPECT_FALSE(bytes.contains("bonjour"));
}

TEST_F(JournalTest, ShareChoiceIsTheOneInForceWhenTheJournalOpened)
{
    auto journal = makeJournal();
    journal->setScript(QStringList{QStringLiteral("Bonjour"), QStringLiteral("tous")});
    journal->log(QStringLiteral("heard"), {QStringLiteral("bonjour")});
    // Unticking the box applies to the next reading, not to this one.
    Defaults::shared().setValue(QStringLiteral("journal.shareText"), false);
    journal->log(QStringLiteral("heard"), {QStringLiteral("bonjour tous")});
    journal->close();
    const QJsonObject closed = read(path(*journal, "json"));
    EXPECT_EQ(closed.value(QStringLiteral("script")).toArray(),
              (QJsonArray{QStringLiteral("Bonjour"), QStringLiteral("tous")}));
    ASSERT_EQ(events(closed).size(), 2);
    EXPECT_EQ(events(closed)[1].toArray(), (QJsonArray{0.0, QStringLiteral("heard"), QStringLiteral("bonjour tous")}));

    // Opened after the change, so its one heard word is stored as the number 1.
    auto next = makeJournal();
    next->log(QStringLiteral("heard"), {QStringLiteral("bonjour")});
    EXPECT_EQ(events(next->payload())[0].toArray(), (QJsonArray{0.0, QStringLiteral("heard"), 1}));
}

TEST_F(JournalTest, QuitCheckpointWritesAtOnceWithoutTheTimer)
{
    auto journal = makeJournal();
    journal->log(QStringLiteral("heard"), {QStringLiteral("il était une fois")});
    journal->checkpoint(true);
    // No waitForWrites: the quit snapshot is on disk when checkpoint returns.
    const QJsonObject snapshot = QJsonDocument::fromJson(test::readFile(path(*journal, "encours"))).object();
    EXPECT_EQ(events(snapshot).size(), 1);
}

// The snapshot may go only once the closed file is in place; removed earlier, a failed close would
// lose the events.
TEST_F(JournalTest, FailedFinalWriteKeepsTheSnapshot)
{
    auto journal = makeJournal();
    journal->log(QStringLiteral("voice"), {1});
    scheduler.advance(20);
    SessionJournal::waitForWrites();
    ASSERT_TRUE(QFile::exists(path(*journal, "encours")));
    // A folder in the way of the closed file makes its rename fail.
    ASSERT_TRUE(QDir().mkpath(path(*journal, "json")));
    journal->close();
    SessionJournal::waitForWrites();
    EXPECT_TRUE(QFile::exists(path(*journal, "encours")));
    EXPECT_EQ(events(read(path(*journal, "encours"))).size(), 1);
}

TEST_F(JournalTest, DroppedJournalStopsItsTimerAndFreesItsName)
{
    auto journal = makeJournal();
    const QString name = journal->name();
    journal->log(QStringLiteral("voice"), {1});
    journal.reset();
    // 60 s covers three ticks, and the voice event would have earned a snapshot at the first.
    // Destroying an open journal writes nothing either.
    scheduler.advance(60);
    SessionJournal::waitForWrites();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(SessionJournal::openJournalNames().contains(name));
}

TEST_F(JournalTest, DefaultFolderIsJournauxInTheApplicationSupportFolder)
{
    const QString folderPath = SessionJournal::journalFolder();
    EXPECT_TRUE(folderPath.endsWith(QStringLiteral("/Lisorel/journaux"))) << folderPath.toStdString();
    EXPECT_TRUE(folderPath.startsWith(test::homeFolder()));
    EXPECT_TRUE(QDir(folderPath).exists());

    // No folder is passed, so the journal goes to journalFolder(). The file is looked for right
    // after close, with no wait.
    SessionJournal journal({}, Services::process());
    journal.log(QStringLiteral("voice"), {1});
    journal.close();
    EXPECT_TRUE(QFile::exists(folderPath + QLatin1Char('/') + journal.name() + QStringLiteral(".json")));
}
