/*
 * Checks the French texts built for recordings, then how a detail sheet removes one. The text
 * tests feed plain Recording values to free functions and compare whole strings, with date, locale
 * and time zone pinned so results don't depend on the machine. The later tests fill the fixture's
 * store, open RecordingDetailModel on an entry by id, and answer its deletion requests by hand
 * through a fake service. That lets them look at the model before the answer, after a failure, and
 * once the sheet is gone.
 */
#include "libraryfixture.h"
#include "recording/recordingdetailmodel.h"
#include "recording/recordingtexts.h"
#include "engine/takenaming.h"

#include <QSignalSpy>

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QLocale kFrench(QLocale::French, QLocale::France);
const QTimeZone kUtc = QTimeZone::utc();
const QDateTime kDate(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);

// Title, take number, duration and size stay at their defaults. Person and témoin are optional so
// that a missing name and an empty one can be told apart.
Recording received(const std::optional<QString>& person, const std::optional<QString>& temoin)
{
    Recording r;
    r.id = QUuid::createUuid();
    r.kind = Recording::Kind::Received;
    r.date = kDate;
    r.person = person;
    r.temoinID = temoin;
    return r;
}

const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");
QString kOther() { return QStringLiteral("fedcba9876543210fedcba9876543210"); }

} // namespace

TEST(RecordingTexts, TakeDurationAndSize)
{
    // Seconds are rounded before being split into units: 59.5 becomes 60 and reads "1 min 00 s",
    // and 3599.5 becomes a full hour. From one hour up the seconds are dropped, so 3725 (1 h 2 min
    // 5 s) reads "1 h 02 min". Negative values count as zero.
    const std::vector<std::pair<double, const char*>> durations = {
        {0, "0 s"}, {-3, "0 s"}, {42, "42 s"}, {59.4, "59 s"}, {59.5, "1 min 00 s"}, {125, "2 min 05 s"},
        {3599.5, "1 h 00 min"}, {3725, "1 h 02 min"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(takeDurationText(seconds), QString::fromUtf8(text)) << seconds;
    // Units are decimal and picked before rounding, so 999,500 bytes stay in ko and read "1000
    // ko". Zero means unknown and gives a dash, while a small file such as 499 bytes still shows 1
    // ko rather than 0. Only Go keeps a decimal, with a French comma.
    const std::vector<std::pair<qint64, const char*>> sizes = {
        {0, "—"}, {499, "1 ko"}, {1500, "2 ko"}, {999'500, "1000 ko"}, {1'500'000, "2 Mo"}, {1'560'000'000, "1,6 Go"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(RecordingTexts, SectionRows)
{
    Recording mine = ownTake("", kDate);
    // Without a take number the row shows the title alone, and an empty title falls back to a
    // placeholder.
    mine.take.reset();
    EXPECT_EQ(sectionRowTitle(mine), QStringLiteral("Sans titre"));
    mine.title = "Mon discours";
    mine.take = 2;
    EXPECT_EQ(sectionRowTitle(mine), QStringLiteral("Mon discours · prise 2"));

    Recording withTemoin = mine;
    withTemoin.temoinID = kTemoin;
    struct Case {
        const char* what;
        Recording entry;
        std::vector<Badge> badges;
    };
    // An own take gets its video badge and, with a témoin, a second one after it. A received entry
    // names the sender, with "de" elided before a vowel ("d'Anne"). An empty, blank or missing
    // name drops the whole "de …" part, and without a témoin no badge is left.
    const std::vector<Case> cases = {
        {"own take", mine, {{"🎬 Ma vidéo", BadgeColor::Green}}},
        {"own take with témoin", withTemoin, {{"🎬 Ma vidéo", BadgeColor::Green}, {"🎞 Témoin", BadgeColor::Blue}}},
        {"received from Zoé", received("Zoé", kTemoin), {{"🎞 Témoin reçu de Zoé", BadgeColor::Blue}}},
        {"received from Anne", received("Anne", kTemoin), {{"🎞 Témoin reçu d'Anne", BadgeColor::Blue}}},
        {"received, empty person", received("", kTemoin), {{"🎞 Témoin reçu", BadgeColor::Blue}}},
        {"received, blank person", received("  ", kTemoin), {{"🎞 Témoin reçu", BadgeColor::Blue}}},
        {"received, no person", received(std::nullopt, kTemoin), {{"🎞 Témoin reçu", BadgeColor::Blue}}},
        {"received without témoin", received("Zoé", std::nullopt), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sectionBadges(c.entry), c.badges) << c.what;

    // Unset, zero and negative durations all leave out the duration together with its separator,
    // instead of showing "0 s".
    for (const std::optional<double>& duration : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-2)}) {
        mine.duration = duration;
        EXPECT_EQ(sectionDetailLine(mine, kFrench, kUtc), QStringLiteral("14 mars 10:05"));
    }
    mine.duration = 125;
    EXPECT_EQ(sectionDetailLine(mine, kFrench, kUtc), QStringLiteral("14 mars 10:05 · 2 min 05 s"));
    // Paris is at UTC+1 on 14 March, before summer time starts, so 10:05 UTC becomes 11:05.
    EXPECT_EQ(sectionDetailLine(mine, kFrench, QTimeZone("Europe/Paris")), QStringLiteral("14 mars 11:05 · 2 min 05 s"));
    // The space before AM varies with the locale data, so the start of the line and the AM marker
    // are checked apart.
    const QString american = sectionDetailLine(mine, QLocale(QLocale::English, QLocale::UnitedStates), kUtc);
    EXPECT_TRUE(american.startsWith(QStringLiteral("Mar 14 10:05"))) << american.toStdString();
    EXPECT_TRUE(american.contains(QStringLiteral("AM"))) << american.toStdString();
}

TEST(RecordingTexts, NewestFirstKeepsTheLibraryOrderOfEqualDates)
{
    // Entry b is a minute newer and d a minute older, while a and c share a date. The sort must be
    // stable for a to stay ahead of c.
    std::vector<Recording> items{ownTake("a", kDate), ownTake("b", kDate.addSecs(60)), ownTake("c", kDate),
                                 ownTake("d", kDate.addSecs(-60))};
    QStringList order;
    for (const Recording* r : newestFirst(items))
        order << r->title;
    EXPECT_EQ(order, (QStringList{"b", "a", "c", "d"}));
}

TEST(RecordingTexts, DetailSheet)
{
    Recording take = ownTake("Mon discours", kDate);
    take.take = 3;
    take.duration = 125;
    take.bytes = 1'500'000;
    take.others = {"Léo", "Inès"};
    EXPECT_EQ(detailTitle(take), QStringLiteral("Mon discours — prise 3"));
    EXPECT_EQ(detailFacts(take, std::nullopt, kFrench, kUtc),
              QStringLiteral("14 mars 2025 10:05 · 2 min 05 s · 2 Mo · avec Léo, Inès"));
    // Each fact that has no value disappears along with its separator, down to the date alone.
    take.duration.reset();
    take.bytes = 0;
    take.others.clear();
    EXPECT_EQ(detailFacts(take, std::nullopt, kFrench, kUtc), QStringLiteral("14 mars 2025 10:05"));
    // The second argument supplies a duration when the recording has none of its own.
    EXPECT_EQ(detailFacts(take, 42, kFrench, kUtc), QStringLiteral("14 mars 2025 10:05 · 42 s"));

    // Unlike the badge, which drops a missing name, the sheet says "quelqu'un" for missing, empty
    // and blank names alike.
    EXPECT_EQ(detailFacts(received(std::nullopt, kTemoin), std::nullopt, kFrench, kUtc),
              QStringLiteral("Témoin de quelqu'un · 14 mars 2025 10:05"));
    for (const char* blank : {"", "  "})
        EXPECT_EQ(detailFacts(received(blank, kTemoin), std::nullopt, kFrench, kUtc),
                  QStringLiteral("Témoin de quelqu'un · 14 mars 2025 10:05"));

    const QString sentence = "Dérushage seul : tes passages à couper et observations, gardés sur cet ordinateur";
    // Unset notes end the sentence without a count. With notes, one takes the singular and three
    // the plural.
    take.notes.reset();
    EXPECT_EQ(ownTakeNotesSentence(take), sentence + ".");
    take.notes = reviewNotes(1);
    EXPECT_EQ(ownTakeNotesSentence(take), sentence + " (1 note).");
    take.notes = reviewNotes(3);
    EXPECT_EQ(ownTakeNotesSentence(take), sentence + " (3 notes).");
}

namespace {

// The témoin service's deletion, answered by the test.
struct FakeDeletion : TemoinDeletion {
    // Callbacks stay here after being called, so back() is the one from the latest request.
    std::vector<std::function<void(bool)>> pending;
    // Returns without answering, which keeps the model in its working state until the test calls
    // the stored callback.
    void deleteTemoin(const QString&, const QString&, const std::optional<QString>&,
                      std::function<void(bool)> done) override
    {
        pending.push_back(std::move(done));
    }
};

} // namespace

// Deleting for everyone is offered only when the entry has a témoin and its owner token, a
// deletion service was passed, and the témoin isn't marked absent. In the other cases here the
// button just removes the entry from the list.
TEST_F(LibraryFixture, TheRemovalButtonAndDialogFollowTheTemoin)
{
    FakeDeletion deletion;
    Recording take = ownTake("A", services.clock.now());
    // A copy needs its own id, since the models find their entry in the store by id.
    Recording own = take;
    own.id = QUuid::createUuid();
    own.temoinID = kTemoin;
    own.temoinOwner = "tok";
    Recording link = received("Zoé", kOther());
    store->setItems({take, own, link});

    using Action = RecordingDetailModel::Action;
    // Reduces a dialog to its actions in display order, so order is part of the comparison.
    const auto actions = [](const RecordingDetailModel::RemovalDialog& d) {
        std::vector<Action> list;
        for (const auto& a : d.actions)
            list.push_back(a.action);
        return list;
    };

    RecordingDetailModel plain(*store, take.id, &deletion);
    EXPECT_EQ(plain.removalButtonText(), QStringLiteral("Enlever de ma liste"));
    EXPECT_EQ(plain.removalDialog().title, QStringLiteral("Enlever de ta liste ?"));
    EXPECT_EQ(plain.removalDialog().message, QStringLiteral("Ta vidéo reste sur ton ordinateur."));
    EXPECT_EQ(actions(plain.removalDialog()), (std::vector<Action>{Action::RemoveFromList, Action::Cancel}));

    RecordingDetailModel fromLink(*store, link.id, &deletion);
    EXPECT_EQ(fromLink.removalButtonText(), QStringLiteral("Enlever de ma liste"));
    EXPECT_EQ(fromLink.removalDialog().message,
              QStringLiteral("Les autres pourront toujours regarder le témoin avec leur lien."));

    RecordingDetailModel owned(*store, own.id, &deletion);
    EXPECT_EQ(owned.removalButtonText(), QStringLiteral("Supprimer"));
    EXPECT_EQ(owned.removalDialog().title, QStringLiteral("Supprimer ce témoin ?"));
    EXPECT_EQ(owned.removalDialog().message, std::nullopt);
    EXPECT_EQ(actions(owned.removalDialog()),
              (std::vector<Action>{Action::DeleteForEveryone, Action::RemoveFromList, Action::Cancel}));
    // The entry still has its owner token and the model its service, so the absent mark alone
    // switches the button back.
    owned.setAbsent(true); // the service no longer knows it
    EXPECT_EQ(owned.removalButtonText(), QStringLiteral("Enlever de ma liste"));

    RecordingDetailModel noService(*store, own.id, nullptr);
    EXPECT_EQ(noService.removalButtonText(), QStringLiteral("Enlever de ma liste"));

    QSignalSpy closed(&plain, &RecordingDetailModel::closeRequested);
    // Removal takes the entry out of the store and asks the sheet to close, once. The model
    // outlives its entry, so recording() turns null and callers have to check it.
    plain.perform(Action::RemoveFromList);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(store->find(take.id), nullptr);
    EXPECT_EQ(plain.recording(), nullptr);
}

TEST_F(LibraryFixture, DeletingForEveryoneOutlivesTheSheetAndKeepsAnOwnTake)
{
    FakeDeletion deletion;
    Recording own = ownTake("A", services.clock.now());
    own.temoinID = kTemoin;
    own.temoinOwner = "tok";
    // Gives the entry notes, to prove below that losing the témoin doesn't lose them.
    own.notes = reviewNotes(1, 3);
    Recording link = received("Zoé", kOther());
    // A received entry can hold an owner token too, but has no video of its own to keep once the
    // témoin is deleted.
    link.temoinOwner = "tok2";
    store->setItems({own, link});

    {
        RecordingDetailModel sheet(*store, own.id, &deletion);
        sheet.deleteForEveryone();
        EXPECT_TRUE(sheet.working());
        ASSERT_EQ(deletion.pending.size(), 1u);
        // A refusal ends the working state, sets the failure text and leaves the entry as it was,
        // so the user can try again.
        deletion.pending.back()(false);
        EXPECT_FALSE(sheet.working());
        EXPECT_EQ(sheet.failure(), RecordingDetailModel::deleteFailedText());
        EXPECT_TRUE(store->find(own.id)->temoinID); // nothing changed

        // Queues a second callback, still unanswered when the model is destroyed at the end of
        // this block.
        sheet.deleteForEveryone();
    } // closed before the service answers
    // The callback runs with no sheet left, so it must not touch the model, yet it still has to
    // update the store. An own take stays with its notes and loses only the témoin id, owner token
    // and expiry.
    deletion.pending.back()(true);
    const Recording* kept = store->find(own.id);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->temoinID || kept->temoinOwner || kept->expiresAt);
    EXPECT_EQ(kept->notes, own.notes);

    RecordingDetailModel other(*store, link.id, &deletion);
    QSignalSpy closed(&other, &RecordingDetailModel::closeRequested);
    other.deleteForEveryone();
    // For a received entry the same success removes it entirely and, as this sheet is still open,
    // asks it to close.
    deletion.pending.back()(true);
    EXPECT_EQ(store->find(link.id), nullptr);
    EXPECT_EQ(closed.count(), 1);
}
