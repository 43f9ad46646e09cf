/*
 * Exercises the store that holds the recordings, from its in-memory list to the file and the
 * credential store behind it. A change updates the list at once and is written in the background;
 * flush waits for the write and tells whether it worked, and reopen puts a fresh store on the same
 * file to see what a next start would find. Further tests cover damaged files, which are kept
 * aside before being replaced, two stores sharing one file, and témoin tokens, which live outside
 * the file.
 */
#include "libraryfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kOther = QStringLiteral("fedcba9876543210fedcba9876543210");

} // namespace

TEST_F(LibraryFixture, EveryChangeWritesThePrivateFileThatTheNextStartReads)
{
    std::vector<Recording> items{ownTake("A", services.clock.now())};
    store->setItems(items);
    EXPECT_FALSE(QFile::exists(file())); // a plain assignment leaves saving to the caller
    store->save();
    EXPECT_TRUE(store->flush());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    reopen();
    EXPECT_EQ(store->items(), items);

    QSignalSpy changed(store.get(), &RecordingsStore::itemsChanged);
    // An equal list must not wake the views, so the store has to compare before it notifies.
    store->setItems(items); // equal: no notification
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LibraryFixture, AFinishedTakeBecomesAnOwnEntryWrittenAtOnce)
{
    FinishedTake take;
    take.id = QUuid::createUuid();
    take.title = "Mon discours";
    take.person = "Zoé";
    take.take = 2;
    take.date = services.clock.now();
    take.duration = 61.5;
    take.file = folder.file("Mon discours — prise 2.mov");
    take.bytes = 12'345;
    take.others = {"Léo"};
    take.temoinURL = "https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef";
    take.text = "Bonjour";
    take.track = {{0.5, 0}};
    QSignalSpy changed(store.get(), &RecordingsStore::itemsChanged);
    // add both enters the take and saves it; no save or flush is called in this test.
    store->add(take);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(store->items().size(), 1u);
    const Recording& entry = store->items().front();
    // The library gives the entry an id of its own and does not reuse the take's.
    EXPECT_NE(entry.id, take.id);
    EXPECT_EQ(entry.kind, Recording::Kind::Mine);
    EXPECT_EQ(entry.filePath, take.file);
    EXPECT_EQ(entry.duration, 61.5);
    EXPECT_EQ(entry.bytes, 12'345);
    EXPECT_EQ(entry.track, take.track);
    EXPECT_FALSE(entry.temoinID || entry.notes || entry.bookmark || entry.expiresAt);

    take.text.clear();
    take.track.clear();
    store->add(take);
    // An optional without a value does not equal an empty QString, so this fails if an empty text
    // were stored as absent. The track below is checked the same way.
    EXPECT_EQ(store->items().back().text, QString()); // present, empty
    EXPECT_EQ(store->items().back().track, ReadingTrack());
    reopen();
    EXPECT_EQ(store->items().size(), 2u);
    EXPECT_EQ(store->items().front().person, QStringLiteral("Zoé"));
}

TEST_F(LibraryFixture, WithoutAFolderTheLibraryLivesInMemory)
{
    // An empty path means there is no file. Entries can still be added, but flush reports false
    // because nothing can be written.
    RecordingsStore memory(services, QString(), credentials);
    memory.addTemoin(kTemoin, std::nullopt, std::nullopt, "Zoé", "", false);
    EXPECT_EQ(memory.items().size(), 1u);
    memory.save();
    EXPECT_FALSE(memory.flush());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(LibraryFixture, AnUnreadableLibraryLoadsEmptyAndIsKeptAsideBeforeTheFirstSave)
{
    const QByteArray broken = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"shared"}])";
    writeFile(file(), broken);
    reopen();
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(readFile(file()), broken); // untouched until something is saved

    // The clock is fixed because the name of the file set aside ends in the current time in
    // seconds.
    services.clock.setNow(QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC));
    store->addTemoin(kTemoin, std::nullopt, std::nullopt, "Zoé", "", false);
    EXPECT_EQ(readFile(file() + ".unreadable-1750000000"), broken);
    EXPECT_EQ(fileArray().size(), 1);

    // A second change finds a readable file, so no other copy is made: the library and one copy
    // are the two files counted.
    store->addTemoin(kOther, std::nullopt, std::nullopt, "Zoé", "", false);
    store->flush();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2); // set aside once

    // A missing file is no unreadable one.
    QFile::remove(file());
    // The library was deleted and only the copy is left. Saving creates one file, which gives two
    // again; a third would mean that a missing file had been treated as damaged.
    reopen();
    store->save();
    store->flush();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(LibraryFixture, ATokenReadFromTheFileMovesToTheCredentialStore)
{
    QJsonObject entry = encoded(ownTake("A", services.clock.now()));
    entry.insert("temoinID", kTemoin);
    // The encoder leaves the token out, so it is put into the JSON by hand to imitate a file that
    // holds one.
    entry.insert("temoinOwner", "owner-token");
    writeEntries({entry});
    reopen();
    EXPECT_EQ(credentials.tokens.at(kTemoin), QStringLiteral("owner-token"));
    EXPECT_EQ(store->items().front().temoinOwner, QStringLiteral("owner-token"));
    EXPECT_FALSE(fileArray().at(0).toObject().contains("temoinOwner")); // the secret left the file

    // The file no longer has the token, so this time it can come only from the credential store.
    reopen();
    EXPECT_EQ(store->items().front().temoinOwner, QStringLiteral("owner-token"));
}

namespace {

// A credential store that answers reads only when the test says so, as the
// desktop's does.
struct LateCredentials : CredentialStore {
    std::map<QString, QString> tokens;
    // Reads still waiting, each with the id asked for and the callback to answer.
    std::vector<std::pair<QString, ReadAnswer>> reads;
    void read(const QString& id, ReadAnswer answer) override { reads.emplace_back(id, std::move(answer)); }
    void write(const QString& id, const QString& token) override { tokens[id] = token; }
    void remove(const QString& id) override { tokens.erase(id); }
    void answerAll()
    {
        // The list is moved out first, so a callback that asks for another token adds to a fresh
        // list and does not disturb this loop.
        auto pending = std::move(reads);
        for (auto& [id, answer] : pending)
            answer(tokens.count(id) ? std::optional<QString>(tokens[id]) : std::nullopt);
    }
};

} // namespace

TEST_F(LibraryFixture, TokensThatArriveLaterReachTheirEntries)
{
    Recording a = ownTake("A", services.clock.now());
    a.temoinID = kTemoin;
    Recording b = ownTake("B", services.clock.now());
    b.temoinID = kOther;
    store->setItems({a, b});
    store->save();
    store->flush();

    LateCredentials late;
    late.tokens[kTemoin] = "tok";
    auto reopened = std::make_unique<RecordingsStore>(services, file(), late);
    // Entries are listed without waiting for their tokens.
    EXPECT_FALSE(reopened->items().front().temoinOwner);
    QSignalSpy changed(reopened.get(), &RecordingsStore::itemsChanged);
    late.answerAll();
    EXPECT_EQ(reopened->items().front().temoinOwner, QStringLiteral("tok"));
    EXPECT_FALSE(reopened->items().back().temoinOwner);
    // One of the two témoins has a token, so one notification is enough; an answer without a token
    // changes nothing.
    EXPECT_EQ(changed.count(), 1);

    late.reads.clear();
    auto gone = std::make_unique<RecordingsStore>(services, file(), late);
    // The store goes while its reads are pending. The callbacks still exist and are called below,
    // so they must not touch the destroyed store.
    gone.reset();
    late.answerAll(); // answers for a store that is gone reach nobody
}

TEST_F(LibraryFixture, ATemoinJoinsTheLatestRecentTakeWithoutOne)
{
    const QDateTime now = services.clock.now();
    struct Case {
        const char* what;
        std::vector<int> minutesAgo; // own takes, in library order: minutes since each ended
        std::vector<bool> withTemoin;
        int receiver; // index of the take that gets it, or -1 for a new received entry
    };
    // A take qualifies if it ended less than 10 minutes ago and has no témoin. Of those the one
    // that ended last wins: with ends 8, 3 and 5 minutes ago it is index 1. If none qualifies, a
    // received entry is created.
    const std::vector<Case> cases = {
        {"9 minutes ago", {9}, {false}, 0},
        {"11 minutes ago", {11}, {false}, -1},
        {"exactly 10 minutes ago is too old", {10}, {false}, -1},
        {"the later of two", {8, 3, 5}, {false, false, false}, 1},
        {"a take with a témoin is never chosen", {8, 3}, {false, true}, 0},
        {"equal dates: the first in the list", {4, 4}, {false, false}, 0},
    };
    for (const auto& c : cases) {
        std::vector<Recording> items;
        for (std::size_t i = 0; i < c.minutesAgo.size(); ++i) {
            Recording take = ownTake(QString::number(i), now.addSecs(-60 * c.minutesAgo[i]));
            // The date is the start of the take, while the limit counts from its end. Moving the
            // start back by the duration, in milliseconds, puts the end exactly minutesAgo before
            // now.
            take.date = take.date.addMSecs(-qint64(*take.duration * 1000));
            if (c.withTemoin[i])
                take.temoinID = kOther;
            items.push_back(take);
        }
        // Replacing the list also drops the témoin joined in the previous case, so it counts as
        // unknown again.
        store->setItems(items);
        store->addTemoin(kTemoin, QStringLiteral("tok"), now.addDays(30), "Zoé", "Titre", true);
        const auto& after = store->items();
        // A new entry goes to the end and carries only what the témoin brought: no take number,
        // file, size or duration.
        if (c.receiver < 0) {
            ASSERT_EQ(after.size(), items.size() + 1) << c.what;
            const Recording& received = after.back();
            EXPECT_EQ(received.kind, Recording::Kind::Received) << c.what;
            EXPECT_EQ(received.temoinID, kTemoin);
            EXPECT_EQ(received.temoinOwner, QStringLiteral("tok"));
            EXPECT_EQ(received.title, QStringLiteral("Titre"));
            EXPECT_EQ(received.person, QStringLiteral("Zoé"));
            EXPECT_EQ(received.date, now);
            EXPECT_TRUE(received.others.isEmpty());
            EXPECT_FALSE(received.take || received.filePath || received.bytes || received.duration);
        } else {
            ASSERT_EQ(after.size(), items.size()) << c.what;
            const Recording& joined = after[std::size_t(c.receiver)];
            // The take stays an own entry and gains the témoin and its expiry date.
            EXPECT_EQ(joined.kind, Recording::Kind::Mine) << c.what;
            EXPECT_EQ(joined.temoinID, kTemoin) << c.what;
            EXPECT_EQ(joined.expiresAt, now.addDays(30));
        }
        // The token is handed to the credential store in both outcomes.
        EXPECT_EQ(credentials.tokens.at(kTemoin), QStringLiteral("tok"));
        EXPECT_EQ(fileArray().size(), qsizetype(after.size())) << c.what;
    }
}

TEST_F(LibraryFixture, AKnownTemoinIsUpdatedNeverAddedAgain)
{
    store->addTemoin(kTemoin, std::nullopt, std::nullopt, "Zoé", "", false);
    store->flush();
    // With the file gone, its return shows that the second call wrote, although the entry did not
    // change.
    QFile::remove(file());
    store->addTemoin(kTemoin, std::nullopt, std::nullopt, "Léo", "Autre", true);
    ASSERT_EQ(store->items().size(), 1u);
    store->flush();
    EXPECT_TRUE(QFile::exists(file())); // nothing given: the file is only rewritten
    // The name given first stays; a later announcement of the same témoin does not rename the
    // person.
    EXPECT_EQ(store->items().front().person, QStringLiteral("Zoé"));

    const QDateTime expiry = services.clock.now().addDays(30);
    // Missing token and expiry are filled in on the known entry. The next call brings neither and
    // must not clear them.
    store->addTemoin(kTemoin, QStringLiteral("tok"), expiry, "Léo", "", true);
    store->addTemoin(kTemoin, std::nullopt, std::nullopt, "Léo", "", true); // keeps what it knows
    EXPECT_EQ(store->items().front().temoinOwner, QStringLiteral("tok"));
    EXPECT_EQ(store->items().front().expiresAt, expiry);
}

TEST_F(LibraryFixture, OwnTakesOutliveAFloodOfReceivedTemoins)
{
    std::vector<Recording> takes;
    // Dated a day back, the takes are too old for a témoin to join, so each one added below
    // becomes an entry of its own.
    for (int i = 0; i < 5; ++i)
        takes.push_back(ownTake(QString::number(i), services.clock.now().addDays(-1)));
    store->setItems(takes);
    // Pads the number to 32 hex digits, so every témoin has a distinct id of the usual length.
    const auto id = [](int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); };
    // Five takes plus a full cap of témoins is five entries too many.
    for (int i = 0; i < int(kLibraryFileCap); ++i)
        store->addTemoin(id(i), std::nullopt, std::nullopt, "Intrus", "", true);
    ASSERT_TRUE(store->flush());

    reopen();
    const std::vector<Recording>& items = store->items();
    ASSERT_EQ(items.size(), kLibraryFileCap);
    // The takes stand at the front, where a plain cut of the oldest positions would have hit them
    // first.
    EXPECT_EQ(std::vector<Recording>(items.begin(), items.begin() + 5), takes);
    // The oldest received entries made room.
    EXPECT_EQ(items[5].temoinID, id(5));
    // Ids 0 to 4 were dropped, so the received entries run from 5 to the last one added.
    EXPECT_EQ(items.back().temoinID, id(int(kLibraryFileCap) - 1));
}

TEST_F(LibraryFixture, RemovingAnEntryForgetsItsTokenUnlessAnotherEntryHasTheTemoin)
{
    Recording a = ownTake("A", services.clock.now());
    a.temoinID = kTemoin;
    Recording b = a;
    // The same témoin under another entry id: two entries now depend on one token.
    b.id = QUuid::createUuid();
    b.kind = Recording::Kind::Received;
    store->setItems({a, b});
    credentials.tokens[kTemoin] = "tok";

    store->remove(QUuid::createUuid()); // unknown: rewrites the file, changes nothing
    EXPECT_EQ(fileArray().size(), 2);
    store->remove(a.id);
    // The other entry still needs the token, so it goes only with the last entry that names the
    // témoin.
    EXPECT_EQ(credentials.tokens.count(kTemoin), 1u);
    store->remove(b.id);
    EXPECT_EQ(credentials.tokens.count(kTemoin), 0u);
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(fileArray().size(), 0);
}

TEST_F(LibraryFixture, ATemoinDeletedForEveryoneLeavesAnOwnTakeItsEntry)
{
    Recording mine = ownTake("A", services.clock.now());
    mine.temoinID = kTemoin;
    mine.temoinOwner = "tok";
    mine.expiresAt = services.clock.now().addDays(3);
    mine.notes = reviewNotes(1, 2);
    Recording received;
    received.id = QUuid::createUuid();
    received.kind = Recording::Kind::Received;
    received.date = services.clock.now();
    received.temoinID = kOther;
    store->setItems({mine, received});
    credentials.tokens = {{kTemoin, "tok"}, {kOther, "tok2"}};

    // An own take only loses its link to the témoin, while a received entry is nothing without it
    // and disappears.
    store->removeTemoin(mine.id);
    store->removeTemoin(received.id);
    ASSERT_EQ(store->items().size(), 1u);
    // Exactly three fields are cleared; the comparison of whole entries would show any other loss.
    Recording expected = mine;
    expected.temoinID.reset();
    expected.temoinOwner.reset();
    expected.expiresAt.reset();
    EXPECT_EQ(store->items().front(), expected); // notes, text and track stay
    EXPECT_TRUE(credentials.tokens.empty());
    reopen();
    EXPECT_EQ(store->items().front(), expected);
}

TEST_F(LibraryFixture, RelocateAndFileURL)
{
    Recording take = ownTake("A", services.clock.now());
    take.bookmark = QByteArray("old");
    store->setItems({take});

    EXPECT_EQ(store->fileURL(take), std::nullopt); // "/films/A.mov" does not exist
    // A path that exists but leads to a folder must not be offered as a movie.
    Recording folderEntry = take;
    folderEntry.filePath = folder.path();
    EXPECT_EQ(store->fileURL(folderEntry), std::nullopt); // not a regular file

    store->relocate(QUuid::createUuid(), "/nowhere.mov");
    store->flush();
    EXPECT_FALSE(QFile::exists(file())); // unknown id: nothing written

    const QString moved = folder.file("moved.mov");
    writeFile(moved, "movie");
    store->relocate(take.id, moved);
    const Recording* after = store->find(take.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->filePath, moved);
    // The old bookmark belonged to the former place and is dropped together with the path.
    EXPECT_FALSE(after->bookmark);
    EXPECT_EQ(store->fileURL(*after), QUrl::fromLocalFile(moved));
    EXPECT_EQ(fileArray().at(0).toObject().value("filePath").toString(), moved);
}

TEST_F(LibraryFixture, ChangesAreWrittenOffTheMainThreadNewestLast)
{
    Recording take = ownTake("A", services.clock.now());
    take.notes = reviewNotes(1);
    store->setItems({take, ownTake("B", services.clock.now())});
    // Each change asks for a save, so requests can arrive faster than the file is written. Writes
    // in between may be skipped, but an older list must never end up over a newer one.
    for (int keystroke = 0; keystroke < 40; ++keystroke)
        store->change(take.id, [&](Recording& r) { r.notes->front().text += QLatin1Char('a' + keystroke % 26); });
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(readFile(file()), encodeLibrary(store->items())); // the newest list, byte for byte

    // The last change is written when the store goes, without a flush, also
    // while an earlier one is still being written.
    std::vector<Recording> large(60, take);
    for (Recording& r : large) {
        r.id = QUuid::createUuid();
        r.text = QString(50'000, QLatin1Char('x'));
    }
    // 60 texts of 50,000 characters keep the first write busy, so the change of the title is
    // likely to arrive while it runs.
    store->setItems(large);
    store->save();
    store->change(large.back().id, [](Recording& r) { r.title = "Fin"; });
    // Copied now, because the store no longer exists when the file is compared.
    const std::vector<Recording> last = store->items();
    // Destroying the store has to finish the running write and then write the newer list.
    store.reset();
    EXPECT_EQ(readFile(file()), encodeLibrary(last));
}

TEST_F(LibraryFixture, TheOutcomeOfAWriteComesBackToTheMainThread)
{
    const QString inner = folder.file("Lisorel");
    QDir().mkpath(inner);
    RecordingsStore nested(services, inner + "/enregistrements.json", credentials);
    QSignalSpy outcome(&nested, &RecordingsStore::saveOutcomeChanged);

    // The folder becomes a file: writes fail.
    ASSERT_TRUE(QDir(inner).removeRecursively());
    // A file now stands where the library's folder was, so no library can be created beneath it.
    writeFile(inner, "pas un dossier");
    nested.addTemoin(kTemoin, std::nullopt, std::nullopt, "Zoé", "", false);
    EXPECT_FALSE(nested.lastSaveFailed()); // not known yet
    // wait runs the event loop, through which the writing thread's result reaches the main thread.
    ASSERT_TRUE(outcome.wait(10'000));
    EXPECT_TRUE(nested.lastSaveFailed());
    EXPECT_FALSE(nested.flush());
    // flush failed as well, but the outcome is still "failed", and the signal is sent only when it
    // changes.
    EXPECT_EQ(outcome.count(), 1);

    QFile::remove(inner);
    QDir().mkpath(inner);
    nested.save();
    EXPECT_TRUE(nested.flush()); // told at once
    EXPECT_FALSE(nested.lastSaveFailed());
    // The second signal marks the change from failed to saved, already sent by the time flush
    // returns.
    EXPECT_EQ(outcome.count(), 2);
    QCoreApplication::processEvents(); // the outcome on its way is told once only
    EXPECT_EQ(outcome.count(), 2);
}

TEST_F(LibraryFixture, ADamagedLibraryListsWhatReadsToldOnceAndKeepsTheFileAside)
{
    const QDateTime now = services.clock.now();
    Recording a = ownTake("A", now.addSecs(-120));
    a.notes = reviewNotes(2);
    const Recording b = ownTake("B", now.addSecs(-60));
    // Two ways to spoil an entry while the JSON around it stays valid: an unknown kind and a
    // missing required member.
    QJsonObject shared = encoded(ownTake("C", now));
    shared["kind"] = "shared";
    QJsonObject noOthers = encoded(ownTake("D", now));
    noOthers.remove("others");
    const QByteArray whole = encodeLibrary({a, b});

    // Unlike decodeLibrary, which refuses such files whole, the store lists the entries that still
    // read. Cutting 40 bytes off the end leaves B incomplete, so only A is listed.
    struct Case {
        const char* what;
        QByteArray file;
        std::vector<Recording> listed;
    };
    const Case cases[] = {
        {"an unknown kind between two entries",
         QJsonDocument(QJsonArray{encoded(a), shared, encoded(b)}).toJson(QJsonDocument::Compact), {a, b}},
        {"an entry without others, last", QJsonDocument(QJsonArray{encoded(a), encoded(b), noOthers}).toJson(), {a, b}},
        {"a file cut inside its second entry", whole.left(whole.size() - 40), {a}},
        {"no JSON at all", "pas du JSON", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied so that copies from the previous case are not counted.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        writeFile(file(), c.file);
        reopen();
        EXPECT_EQ(store->items(), c.listed);
        ASSERT_TRUE(store->loadNotice());
        EXPECT_TRUE(store->loadNotice()->message.contains(QStringLiteral("« enregistrements.json »")));
        EXPECT_EQ(readFile(file()), c.file); // loading writes nothing

        // On quit at the latest the file is replaced by what was listed, the
        // damaged one kept beside it; the next start has nothing to tell.
        EXPECT_TRUE(store->flush());
        const QStringList aside = QDir(folder.path()).entryList({"enregistrements.json.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(folder.file(aside.front())), c.file);
        reopen();
        EXPECT_EQ(store->items(), c.listed);
        // The file now reads completely, so the notice does not come back.
        EXPECT_FALSE(store->loadNotice());
    }
}

TEST_F(LibraryFixture, TwoStoresOnOneFileKeepEachOthersWork)
{
    const QDateTime now = services.clock.now();
    const Recording shared = ownTake("Commune", now.addSecs(-600));
    const Recording dropped = ownTake("Retirée", now.addSecs(-500));
    store->setItems({shared, dropped});
    store->save();
    ASSERT_TRUE(store->flush());
    reopen();
    // Both stores have loaded the same two entries and know nothing of each other; the file is
    // their only link.
    RecordingsStore other(services, file(), credentials);
    FinishedTake take;
    take.date = now;
    take.file = "/films/prise.mov";

    // Each writes its own take; the first adds notes to the entry both have,
    // the second removes another one.
    take.title = "Prise A";
    store->add(take);
    // This edit is in the file but not in the other store's list. If that store wrote its own list
    // as it stands, the notes and "Prise A" would be lost.
    store->change(shared.id, [](Recording& r) { r.notes = reviewNotes(2); });
    ASSERT_TRUE(store->flush());
    take.title = "Prise B";
    QSignalSpy otherChanged(&other, &RecordingsStore::itemsChanged);
    other.add(take);
    other.remove(dropped.id);
    ASSERT_TRUE(other.flush());
    // Its own add and remove account for two notifications; further ones come from taking over the
    // first store's changes.
    EXPECT_GT(otherChanged.count(), 2); // the first one's work came in
    // The first store still lists the removed entry and lacks "Prise B". Writing the new title
    // must neither bring the one back nor lose the other.
    store->change(shared.id, [](Recording& r) { r.title = "Commune renommée"; });
    ASSERT_TRUE(store->flush());

    // Marks entries that have notes, so one list of texts shows order, titles and surviving notes
    // together.
    const auto titles = [](const std::vector<Recording>& list) {
        QStringList titles;
        for (const Recording& r : list)
            titles << r.title + (r.notes ? QStringLiteral(" (notes)") : QString());
        return titles;
    };
    // The other store wrote last before the renaming and therefore still shows the former title;
    // the first store and the file have everything.
    EXPECT_EQ(titles(other.items()), QStringList({"Commune (notes)", "Prise A", "Prise B"}));
    EXPECT_EQ(titles(store->items()), QStringList({"Commune renommée (notes)", "Prise A", "Prise B"}));
    reopen();
    EXPECT_EQ(titles(store->items()), QStringList({"Commune renommée (notes)", "Prise A", "Prise B"}));
}

TEST_F(LibraryFixture, AFileReplacedByOneThatReadsInPartTakesNothingAway)
{
    const Recording a = ownTake("A", services.clock.now()), b = ownTake("B", services.clock.now());
    store->setItems({a, b});
    store->save();
    ASSERT_TRUE(store->flush());
    // Another writer's file: A renamed, B unreadable.
    QJsonObject renamed = encoded(a), broken = encoded(b);
    renamed["title"] = "A ailleurs";
    broken["kind"] = "shared";
    const QByteArray theirs = QJsonDocument(QJsonArray{renamed, broken}).toJson();
    // Written behind the back of the open store, which meets it only at its next save.
    writeFile(file(), theirs);

    FinishedTake take;
    take.title = "C";
    take.date = services.clock.now();
    store->add(take);
    ASSERT_TRUE(store->flush());
    QStringList titles;
    for (const QJsonValue& entry : fileArray())
        titles << entry.toObject().value("title").toString();
    // The new title of A comes from the file. B could not be read there, which must not be taken
    // for a removal, so the store's own copy stays; C is the take just added.
    EXPECT_EQ(titles, QStringList({"A ailleurs", "B", "C"}));
    const QStringList aside = QDir(folder.path()).entryList({"enregistrements.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The copy holds the other writer's bytes unchanged, including the entry that could not be
    // read.
    EXPECT_EQ(readFile(folder.file(aside.front())), theirs);
}
