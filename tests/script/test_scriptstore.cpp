/*
 * Drives a ScriptStore over a temporary folder and compares what it holds in memory with the files
 * it leaves there. Time is manual: an update arms a delayed write that runs when a test advances
 * the scheduler, while create, rename, remove, saveNow and remote edits go to disk at once. Many
 * tests build a second store on the same folder to see what a restart would find. Others plant
 * damaged, missing or blocked files and check that nothing is lost and that failed writes stay
 * pending. The KeptTexts tests at the end use real background writes, so they also have to run the
 * Qt event loop.
 */
#include "script/scriptstore.h"

#include "base/dates.h"
#include "script/rtf.h"

#include "support/testservices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace lisorel;

namespace {

// The bytes a script with this plain text has, used both to feed the store and as the expected
// file content.
QByteArray rtfOf(const QString& text) { return rtfData(AttributedText::plain(text)); }

// Each test gets its own folder, clock and scheduler. Stores are built by the tests through
// makeStore, so a test can plant files before the first load or load the same folder again.
class ScriptStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ScriptStore> makeStore() { return std::make_unique<ScriptStore>(services, folder()); }
    QString folder() const { return temp.file(QStringLiteral("Lisorel")); }
    QString file(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    // uuidText gives the upper case form without braces. Tests that need another spelling of the
    // name build it themselves.
    QString rtfFile(const QUuid& id) const { return file(uuidText(id) + QStringLiteral(".rtf")); }
    // The text of a script as it stands on disk.
    QString textOnDisk(const QUuid& id) const { return attributedFromRTF(test::readFile(rtfFile(id))).string(); }
    QJsonArray indexOnDisk() const { return QJsonDocument::fromJson(test::readFile(file("index.json"))).array(); }
    QStringList filesOnDisk() const { return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    // A copy of the stored script with just its text replaced, so its settings and title are the
    // current ones. The id must be in the store, as the result of script() is dereferenced
    // unchecked.
    ScriptDocument edited(const ScriptStore& store, const QUuid& id, const QString& text) const
    {
        ScriptDocument d = *store.script(id);
        d.rtfData = rtfOf(text);
        return d;
    }

    test::TempFolder temp;
    test::TestServices services;
    // References into `services`, so that advancing them here moves the very clock and timers the
    // store was given.
    ManualClock& clock = services.clock;
    ManualScheduler& scheduler = services.scheduler;
};

TEST_F(ScriptStoreTest, FirstStartCreatesFolderAndHoldsOneUnsavedScript)
{
    auto store = makeStore();
    // The fixture creates the temporary folder but not the one inside it, so its existence shows
    // that the constructor made it.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    ASSERT_EQ(store->scripts().size(), 1u);
    const ScriptDocument& doc = store->scripts().front();
    EXPECT_EQ(doc.title, "Sans titre");
    EXPECT_EQ(doc.speed, 50);
    EXPECT_EQ(doc.fontSize, 64);
    EXPECT_EQ(doc.columnWidth, 700);
    EXPECT_EQ(doc.cursorRatio, 0.22);
    EXPECT_EQ(store->selectedID(), doc.id);
    EXPECT_EQ(store->externalRevision(), 0);
    EXPECT_FALSE(store->remoteEdit());
    // The starting script lives in memory until something causes a write. Opening the program and
    // closing it again leaves no file behind.
    EXPECT_TRUE(filesOnDisk().isEmpty());
}

TEST_F(ScriptStoreTest, ScriptsSurviveARestartInOrderWithAllFields)
{
    QUuid a, b;
    {
        auto store = makeStore();
        a = store->create("Premier").id;
        // Gives the two scripts different creation times.
        clock.advance(1.5);
        b = store->create("Deuxième « guillemets » \"et\" \\ \n").id;
        ScriptDocument doc = edited(*store, a, "Bonjour à tous");
        // 72.5 and 640.25 are exact in binary while 0.3 is not, so the equality after the restart
        // also shows that numbers are written with enough digits.
        doc.speed = 72.5;
        doc.fontSize = 80;
        doc.columnWidth = 640.25;
        doc.cursorRatio = 0.3;
        doc.sharedFrom = "m-42";
        doc.shareDoc = "ABC";
        store->update(doc);
        // A write is due 0.4 seconds after the last update.
        scheduler.advance(0.4);
        EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
    }
    auto before = makeStore();
    const auto& scripts = before->scripts();
    ASSERT_EQ(scripts.size(), 3u); // the two made here, then the first start's
    // create puts a new script at the front, so the list reads newest first: b, a, then the script
    // of the first start, which reached the index with the first create.
    EXPECT_EQ(scripts[0].id, b);
    EXPECT_EQ(scripts[1].id, a);
    EXPECT_EQ(scripts[0].title, "Deuxième « guillemets » \"et\" \\ \n");
    EXPECT_EQ(attributedFromRTF(scripts[1].rtfData).string(), "Bonjour à tous");
    EXPECT_EQ(scripts[1].speed, 72.5);
    EXPECT_EQ(scripts[1].fontSize, 80);
    EXPECT_EQ(scripts[1].columnWidth, 640.25);
    EXPECT_EQ(scripts[1].cursorRatio, 0.3);
    EXPECT_EQ(scripts[1].sharedFrom, "m-42");
    EXPECT_EQ(scripts[1].shareDoc, "ABC");
    // Advancing the scheduler moves the clock too. The update was stamped first and the 0.4
    // seconds passed afterwards, so the stamp lies 400 ms back: writing does not stamp the script
    // again.
    EXPECT_EQ(scripts[1].modifiedAt, clock.now().addMSecs(-400));
    EXPECT_FALSE(scripts[0].sharedFrom);
    EXPECT_FALSE(scripts[0].shareDoc);
    EXPECT_EQ(before->selectedID(), b);
}

TEST_F(ScriptStoreTest, IndexIsCompactInFieldOrderAndLeavesOutAbsentKeys)
{
    auto store = makeStore();
    const ScriptDocument doc = store->create("T");
    const QByteArray index = test::readFile(file("index.json"));
    const double at = secondsSince2001(clock.now());
    // Compared as bytes because a parsed object would hide the order of the keys and any spaces.
    // 17 significant digits are enough to identify any double.
    const QByteArray first = "{\"id\":\"" + uuidText(doc.id).toLatin1() + "\",\"title\":\"T\",\"createdAt\":"
        + QByteArray::number(at, 'g', 17) + ",\"modifiedAt\":" + QByteArray::number(at, 'g', 17)
        + ",\"speed\":50,\"fontSize\":64,\"columnWidth\":700,\"cursorRatio\":0.22}";
    // The ",{" at the end is the start of the second entry, the script of the first start.
    EXPECT_TRUE(index.startsWith("[" + first + ",{")) << index.toStdString();
    EXPECT_EQ(indexOnDisk().size(), 2);
    EXPECT_EQ(test::readFile(rtfFile(doc.id)), QByteArray()); // an empty script has an empty file
}

TEST_F(ScriptStoreTest, BurstOfUpdatesWritesOnceAfterTheLast)
{
    auto store = makeStore();
    const QUuid id = store->scripts().front().id;
    // The updates come at 0, 0.1 and 0.2 seconds, and each one pushes the write back.
    for (const char* text : {"un", "deux", "trois"}) {
        store->update(edited(*store, id, text));
        EXPECT_TRUE(store->isPending(id));
        scheduler.advance(0.1);
    }
    // The clock stood at 0.3 and now reaches 0.59. The last update was at 0.2, so its write is due
    // at 0.6, which the 0.01 below completes. A write counted from the first update would have run
    // at 0.4 and left a file here.
    scheduler.advance(0.29);
    EXPECT_FALSE(QFileInfo::exists(rtfFile(id)));
    EXPECT_TRUE(store->isPending(id));
    scheduler.advance(0.01);
    EXPECT_EQ(textOnDisk(id), "trois");
    EXPECT_EQ(indexOnDisk().size(), 1);
    EXPECT_FALSE(store->isPending(id));
    // No timer of the earlier updates is left over to write a second time.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(ScriptStoreTest, UpdateOfAnotherScriptKeepsTheFirstWrite)
{
    auto store = makeStore();
    const QUuid a = store->create("A").id;
    const QUuid b = store->create("B").id;
    store->update(edited(*store, a, "texte A"));
    scheduler.advance(0.1);
    store->update(edited(*store, b, "texte B"));
    // The clock reaches 0.5, when B's write is due. Had B's update replaced A's pending write
    // instead of joining it, A's file would still be empty here.
    scheduler.advance(0.4);
    EXPECT_EQ(textOnDisk(a), "texte A");
    EXPECT_EQ(textOnDisk(b), "texte B");
    EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
}

TEST_F(ScriptStoreTest, QuitFlushesEveryPendingWrite)
{
    QUuid a, b;
    {
        auto store = makeStore();
        a = store->create("A").id;
        b = store->create("B").id;
        store->update(edited(*store, a, "texte A"));
        scheduler.advance(0.1);
        store->update(edited(*store, b, "texte B"));
        store->flushPendingWrites();
        EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
        // The flush also takes down the timer, so nothing fires later for writes that are already
        // done.
        EXPECT_EQ(scheduler.pendingCount(), 0);
    }
    EXPECT_EQ(textOnDisk(a), "texte A");
    EXPECT_EQ(textOnDisk(b), "texte B");
    auto reloaded = makeStore();
    // The files alone do not prove a usable save: the index has to list the script as well for a
    // new store to find its text.
    EXPECT_EQ(attributedFromRTF(reloaded->script(b)->rtfData).string(), "texte B");
}

TEST_F(ScriptStoreTest, SaveNowWritesAtOnceAndLeavesOtherPendingWritesArmed)
{
    auto store = makeStore();
    const QUuid a = store->create("A").id;
    const QUuid b = store->create("B").id;
    store->update(edited(*store, a, "A en attente"));
    store->update(edited(*store, b, "B brouillon"));
    // Moves the clock past the updates' stamp, so the check of modifiedAt below can tell that
    // saveNow set a new one.
    clock.advance(2);
    store->saveNow(edited(*store, b, "B final"));
    EXPECT_EQ(textOnDisk(b), "B final");
    EXPECT_FALSE(store->isPending(b));
    // saveNow settles its own script and no other. Clearing the whole pending set here would lose
    // A's text.
    EXPECT_TRUE(store->isPending(a));
    EXPECT_EQ(store->script(b)->modifiedAt, clock.now());

    // The debounced write still runs for A, and rewrites nothing stale for B.
    test::writeFile(rtfFile(b), rtfOf("touché à la main"));
    // B's file was changed by hand just before. If the timer still wrote B, that text would be
    // gone, which the check of B below would show.
    scheduler.advance(0.4);
    EXPECT_EQ(textOnDisk(a), "A en attente");
    EXPECT_EQ(textOnDisk(b), "touché à la main");

    // saveNow by id writes the stored copy.
    store->saveNow(b);
    // The stored copy is written although B is not pending: saving by id does not ask whether
    // there is something to save.
    EXPECT_EQ(textOnDisk(b), "B final");
    store->saveNow(QUuid::createUuid()); // unknown id: nothing happens
}

TEST_F(ScriptStoreTest, RenameWritesOnlyTheIndex)
{
    auto store = makeStore();
    const QUuid id = store->create("Avant").id;
    // Not RTF on purpose. If rename wrote the text file, these bytes would be replaced.
    test::writeFile(rtfFile(id), "posé à côté");
    clock.advance(3);
    store->rename(id, "  Après  ");
    // The spaces around the title stay: the store does not trim what it is given.
    EXPECT_EQ(store->script(id)->title, "  Après  ");
    EXPECT_EQ(store->script(id)->modifiedAt, clock.now());
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("title").toString(), "  Après  ");
    EXPECT_EQ(test::readFile(rtfFile(id)), "posé à côté");
}

TEST_F(ScriptStoreTest, DeleteSelectsFirstRemainingAndNeverBringsTheFileBack)
{
    auto store = makeStore();
    const QUuid first = store->scripts().front().id;
    const QUuid a = store->create("A").id;
    const QUuid b = store->create("B").id; // list: B, A, first
    // Leaves a write pending for the script about to be deleted. Unless remove drops it, the timer
    // would create the file again.
    store->update(edited(*store, b, "sera supprimé"));
    ASSERT_EQ(store->selectedID(), b);
    store->remove(b);
    EXPECT_EQ(store->selectedID(), a);
    EXPECT_FALSE(store->isPending(b));
    // Well past the 0.4 seconds at which B's write would have come due.
    scheduler.advance(1);
    EXPECT_FALSE(QFileInfo::exists(rtfFile(b)));
    EXPECT_EQ(indexOnDisk().size(), 2);

    // A script whose file is already gone is still removed from list and index.
    QFile::remove(rtfFile(a));
    // Selects a script other than the one removed next, so this time the selection must stay where
    // it is.
    store->setSelectedID(first);
    store->remove(a);
    EXPECT_EQ(store->selectedID(), first);
    EXPECT_EQ(indexOnDisk().size(), 1);
}

TEST_F(ScriptStoreTest, DeletingTheLastScriptLeavesOneNewUntitledOnDisk)
{
    auto store = makeStore();
    const QUuid only = store->scripts().front().id;
    store->remove(only);
    // The list is never empty after a removal. Unlike the script of a first start, this
    // replacement is written at once, because the index on disk would otherwise still name the
    // deleted one.
    ASSERT_EQ(store->scripts().size(), 1u);
    const ScriptDocument& fresh = store->scripts().front();
    EXPECT_NE(fresh.id, only);
    EXPECT_EQ(fresh.title, "Sans titre");
    EXPECT_EQ(store->selectedID(), fresh.id);
    EXPECT_TRUE(QFileInfo::exists(rtfFile(fresh.id)));
    ASSERT_EQ(indexOnDisk().size(), 1);
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("id").toString(), uuidText(fresh.id));
}

TEST_F(ScriptStoreTest, RemoteEditWritesAtOnceAndWinsOverAStalePendingWrite)
{
    auto store = makeStore();
    const QUuid id = store->create("Local").id;
    // The local draft is pending when the peer's text arrives. The remote edit has to cancel it,
    // or 0.4 seconds later the draft would overwrite the newer text.
    store->update(edited(*store, id, "brouillon local"));
    QSignalSpy changes(store.get(), &ScriptStore::remoteEditChanged);

    const AttributedText peer = AttributedText::plain("texte du pair");
    EXPECT_TRUE(store->applyRemoteEdit(id, "Du pair", peer, "Léa"));
    EXPECT_EQ(textOnDisk(id), "texte du pair");
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("title").toString(), "Du pair");
    EXPECT_FALSE(store->isPending(id));
    // Lets the time of the cancelled draft go by before the file is read again.
    scheduler.advance(1);
    EXPECT_EQ(textOnDisk(id), "texte du pair");

    ASSERT_TRUE(store->remoteEdit());
    // The revision counts applied edits from 1, which lets a reader notice a second edit even if
    // it carries the same script and author.
    EXPECT_EQ(*store->remoteEdit(), (ScriptStore::RemoteEdit{1, id, peer, "Léa"}));
    // The same text again changes nothing.
    EXPECT_FALSE(store->applyRemoteEdit(id, "Autre titre", attributedFromRTF(store->script(id)->rtfData), "Léa"));
    // The text decides whether an edit counts. With an equal text the call returns false and drops
    // the new title too, without a signal.
    EXPECT_EQ(store->script(id)->title, "Du pair");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(store->applyRemoteEdit(id, "Du pair", AttributedText::plain("encore"), ""));
    EXPECT_EQ(store->remoteEdit()->revision, 2);
    // An id that is not in the list is refused and creates no script.
    EXPECT_FALSE(store->applyRemoteEdit(QUuid::createUuid(), "x", peer, "y"));
}

TEST_F(ScriptStoreTest, ScriptMatchingFindsTheLocalCopy)
{
    // The store holds a script of its own, known by its id, and a received one, known by its
    // shareDoc and sharedFrom.
    auto store = makeStore();
    const ScriptDocument own = store->create("Mien");
    ScriptDocument received = ScriptDocument::make("Reçu", clock.now());
    received.sharedFrom = "m-7";
    received.shareDoc = "DOC-1";
    store->insertReceived(received);

    struct Case {
        std::optional<QString> doc, from;
        std::optional<QUuid> expected;
    };
    // `doc` is looked at first, against a script's shareDoc if it has one and its own id if not.
    // `from` counts just when `doc` is absent. So DOC-1 finds the received script, while "inconnu"
    // with "m-7" finds nothing even though m-7 alone would match.
    const Case cases[] = {
        {uuidText(own.id), std::nullopt, own.id},
        {uuidText(own.id).toLower(), std::nullopt, std::nullopt}, // identities are compared as written
        {"DOC-1", std::nullopt, received.id},
        {uuidText(received.id), std::nullopt, std::nullopt},      // shareDoc hides the own id
        {"inconnu", "m-7", std::nullopt},                          // a doc that matches nothing wins over from
        {std::nullopt, "m-7", received.id},
        {std::nullopt, "m-8", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SharedScript shared;
        shared.doc = c.doc;
        shared.from = c.from;
        const auto match = store->scriptMatching(shared);
        // Reduced to an optional id so that "no match" and "the wrong match" are both plain
        // inequalities.
        EXPECT_EQ(match ? std::optional<QUuid>(match->id) : std::nullopt, c.expected)
            << c.doc.value_or("-").toStdString() << " / " << c.from.value_or("-").toStdString();
    }
}

TEST_F(ScriptStoreTest, ReceivedScriptIsStoredFirstSelectedAndRevisesTheStore)
{
    auto store = makeStore();
    QSignalSpy revisions(store.get(), &ScriptStore::externalRevisionChanged);
    // A title that would lead out of the folder if it were ever used as part of a path.
    ScriptDocument received = ScriptDocument::make("../../etc/passwd", clock.now());
    received.rtfData = rtfOf("du pair");
    store->insertReceived(received);
    EXPECT_EQ(store->scripts().front().id, received.id);
    EXPECT_EQ(store->selectedID(), received.id);
    // A received script counts as a change from outside, so the revision goes up. The scripts a
    // user creates or edits are not tested for this here.
    EXPECT_EQ(store->externalRevision(), 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(textOnDisk(received.id), "du pair");
    // A title is data: the folder holds the index and files named by ids only.
    EXPECT_EQ(filesOnDisk(), QStringList({uuidText(received.id) + ".rtf", "index.json"}));
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("title").toString(), "../../etc/passwd");
}

TEST_F(ScriptStoreTest, PropertiesNotifyOnlyOnRealChanges)
{
    auto store = makeStore();
    QSignalSpy selected(store.get(), &ScriptStore::selectedIDChanged);
    QSignalSpy scripts(store.get(), &ScriptStore::scriptsChanged);
    QSignalSpy revision(store.get(), &ScriptStore::externalRevisionChanged);
    QSignalSpy pending(store.get(), &ScriptStore::pendingSaveIDsChanged);
    store->setSelectedID(store->selectedID());
    store->setScripts(store->scripts());
    store->setExternalRevision(0);
    // Setting a property to the value it already has sends nothing. One sum is enough, as counts
    // cannot be negative.
    EXPECT_EQ(selected.count() + scripts.count() + revision.count(), 0);
    store->setSelectedID(std::nullopt);
    EXPECT_FALSE(store->selectedScript());
    store->setExternalRevision(3);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(revision.count(), 1);

    const QUuid id = store->scripts().front().id;
    store->update(edited(*store, id, "a"));
    store->update(edited(*store, id, "b"));
    // The second update finds the id already in the set. The signal follows the content of the
    // set, not the number of updates.
    EXPECT_EQ(pending.count(), 1); // still the same set
    scheduler.advance(0.4);
    EXPECT_EQ(pending.count(), 2);
    // One for each update. The write that followed changed no script and so sent none.
    EXPECT_EQ(scripts.count(), 2);
    store->update(ScriptDocument::make("inconnu", clock.now()));
    EXPECT_EQ(scripts.count(), 2);
    // An update for an unknown script is dropped entirely: no signal above, and no timer here.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// --- Files that cannot be read ------------------------------------------------

QByteArray entry(const QString& id, const QString& title, const QString& extra = {})
{
    // An index entry built as text, so that tests can put in what a JSON writer would not. `extra`
    // goes right before the closing brace and must bring its own leading comma. The three values
    // are filled in by one arg call, so a percent sign in a title is not taken for a placeholder.
    return QStringLiteral("{\"id\":\"%1\",\"title\":\"%2\",\"createdAt\":700000000.5,\"modifiedAt\":700000001,"
                          "\"speed\":40,\"fontSize\":50,\"columnWidth\":600,\"cursorRatio\":0.3%3}")
        .arg(id, title, extra)
        .toUtf8();
}

TEST_F(ScriptStoreTest, IndexEntriesThatDecodeLoadAndTheFileIsKeptAside)
{
    QDir().mkpath(folder());
    const QUuid a = QUuid::createUuid(), c = QUuid::createUuid();
    // Four entries, of which A and C are good. An unknown member and a null shareDoc do no harm. B
    // fails on a number where text belongs, and the third has neither dates nor settings.
    const QByteArray index = "[" + entry(uuidText(a).toLower(), "A", ",\"extra\":[1]") + ","
        + entry(uuidText(QUuid::createUuid()), "B", ",\"sharedFrom\":5") + ","
        + "{\"id\":\"" + uuidText(QUuid::createUuid()).toLatin1() + "\",\"title\":\"sans réglages\"},"
        + entry(uuidText(c), "C", ",\"shareDoc\":null") + "]";
    test::writeFile(file("index.json"), index);
    // The file carries the lower case spelling of its index entry. On a case-sensitive file system
    // the store finds it just by using the id as the index spells it, not as uuidText would.
    test::writeFile(file(uuidText(a).toLower() + ".rtf"), rtfOf("écrit en minuscules"));
    test::writeFile(rtfFile(c), rtfOf("texte C"));

    auto store = makeStore();
    ASSERT_EQ(store->scripts().size(), 2u);
    EXPECT_EQ(store->scripts()[0].id, a);
    EXPECT_EQ(store->scripts()[0].createdAt, dateFromSecondsSince2001(700000000.5));
    EXPECT_EQ(store->scripts()[0].speed, 40);
    EXPECT_EQ(attributedFromRTF(store->scripts()[0].rtfData).string(), "écrit en minuscules");
    EXPECT_EQ(store->scripts()[1].id, c);
    EXPECT_FALSE(store->scripts()[1].shareDoc);
    EXPECT_EQ(test::readFile(file("index.json")), index); // loading writes nothing

    // The time becomes the suffix of the file kept aside, so it is fixed to a known value first.
    clock.setNow(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    store->rename(c, "C2");
    EXPECT_EQ(test::readFile(file("index.json.unreadable-1800000000")), index);
    // The new index holds the two scripts that loaded. What the other two entries said survives in
    // the file kept aside.
    EXPECT_EQ(indexOnDisk().size(), 2);
    store->rename(c, "C3"); // kept aside once
    EXPECT_EQ(QDir(folder()).entryList({"index.json.unreadable*"}).size(), 1);
}

TEST_F(ScriptStoreTest, ReadingSettingsOutsideTheirRangesAreBroughtInAndTheFileIsKept)
{
    struct Case {
        const char* settings;
        double speed, fontSize, columnWidth, cursorRatio;
    };
    // Each setting is brought to the nearest end of its own range: a speed of 0 or -40 becomes 5
    // and 1e300 becomes 400. The last row lies inside the ranges and must come through unchanged.
    const std::vector<Case> cases = {
        {"\"speed\":0,\"fontSize\":0,\"columnWidth\":0,\"cursorRatio\":0", 5, 8, 300, 0.08},
        {"\"speed\":1e300,\"fontSize\":900,\"columnWidth\":99999,\"cursorRatio\":3", 400, 140, 1600, 0.6},
        {"\"speed\":-40,\"fontSize\":-1,\"columnWidth\":-700,\"cursorRatio\":-0.5", 5, 8, 300, 0.08},
        {"\"speed\":60,\"fontSize\":72,\"columnWidth\":800,\"cursorRatio\":0.3", 60, 72, 800, 0.3},
    };
    for (const Case& c : cases) {
        // A folder for each row, so no index or text file of an earlier row is found by the next
        // store.
        test::TempFolder place;
        const QString index = place.file("index.json");
        const QUuid id = QUuid::createUuid();
        const QByteArray written = "[{\"id\":\"" + uuidText(id).toLatin1()
            + "\",\"title\":\"A\",\"createdAt\":700000000,\"modifiedAt\":700000001," + c.settings + "}]";
        test::writeFile(index, written);
        test::writeFile(place.file(uuidText(id) + ".rtf"), rtfOf("texte"));
        ScriptStore store(services, place.path());
        ASSERT_EQ(store.scripts().size(), 1u) << c.settings;
        const ScriptDocument& doc = store.scripts().front();
        EXPECT_EQ(doc.speed, c.speed) << c.settings;
        EXPECT_EQ(doc.fontSize, c.fontSize) << c.settings;
        EXPECT_EQ(doc.columnWidth, c.columnWidth) << c.settings;
        EXPECT_EQ(doc.cursorRatio, c.cursorRatio) << c.settings;
        // The values are corrected in memory. The file keeps what was written until something else
        // causes a save.
        EXPECT_EQ(test::readFile(index), written) << c.settings;
    }
}

TEST_F(ScriptStoreTest, IndexThatIsNotJsonStartsFreshWithoutLosingTheFile)
{
    // Broken JSON, valid JSON that is not a list, and an empty file. All three are treated as
    // unreadable, and even the empty one is kept.
    for (const QByteArray& bad : {QByteArray("[{\"id\": tronqué"), QByteArray("{\"id\":1}"), QByteArray("")}) {
        test::TempFolder other;
        const QString dir = other.file("Lisorel");
        QDir().mkpath(dir);
        test::writeFile(dir + "/index.json", bad);
        ScriptStore store(services, dir);
        ASSERT_EQ(store.scripts().size(), 1u);
        EXPECT_EQ(store.scripts().front().title, "Sans titre");
        // Loading moved nothing. The first write of the index is what sets the old file aside.
        store.saveNow(store.scripts().front().id);
        const QStringList aside = QDir(dir).entryList({"index.json.unreadable-*"});
        ASSERT_EQ(aside.size(), 1) << bad.toStdString();
        EXPECT_EQ(test::readFile(dir + "/" + aside.front()), bad);
        EXPECT_EQ(QJsonDocument::fromJson(test::readFile(dir + "/index.json")).array().size(), 1);
    }
}

// No file can be opened while it lives ("too many open files"); renames still work.
class NoMoreFiles {
public:
    NoMoreFiles()
    {
        // Kept for the destructor, since the limit belongs to the whole process and would break
        // every later test.
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit limit = m_old;
        // Every descriptor below the lowest free one is taken: no new one fits.
        const int lowestFree = dup(0);
        // If dup returned 7, then 0 to 6 are in use. With 7 as the limit the numbers below it are
        // all taken, so the next open fails, while files already open go on working.
        close(lowestFree);
        limit.rlim_cur = rlim_t(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Lowering the soft limit leaves the hard one alone, so raising it again needs no special
    // rights.
    ~NoMoreFiles() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

TEST_F(ScriptStoreTest, AFailedWriteLeavesTheUnreadableIndexInPlace)
{
    QDir().mkpath(folder());
    const QUuid a = QUuid::createUuid();
    // One good entry and one with an impossible id, so the store loads a script and still regards
    // the file as worth keeping.
    const QByteArray index = "[" + entry(uuidText(a), "A") + ",{\"id\":\"cassé\"}]";
    test::writeFile(file("index.json"), index);
    auto store = makeStore();
    ASSERT_EQ(store->scripts().size(), 1u);

    {
        // The inner block ends the shortage before the file is read below, which needs a
        // descriptor itself.
        const NoMoreFiles full;
        store->rename(a, "A1");
    }
    // Nothing could be written: the old index is still where the next start looks.
    EXPECT_EQ(test::readFile(file("index.json")), index);

    // The failed attempt must not have used up the one chance to keep the old index: this first
    // write that succeeds still sets it aside, with its bytes unchanged.
    store->rename(a, "A2");
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("title").toString(), "A2");
    const QStringList aside = QDir(folder()).entryList({"index.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readFile(file(aside.front())), index);
}

TEST_F(ScriptStoreTest, AnIndexThatCannotBeOpenedIsMovedAside)
{
    // A folder in the place of the index can be neither read nor replaced by a file. The file
    // inside shows that it is moved whole and not deleted.
    QDir().mkpath(file("index.json"));
    test::writeFile(file("index.json/dedans"), "gardé");
    auto store = makeStore();
    ASSERT_EQ(store->scripts().size(), 1u);
    store->saveNow(store->scripts().front().id);
    EXPECT_EQ(indexOnDisk().size(), 1);
    const QStringList aside = QDir(folder()).entryList({"index.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readFile(file(aside.front() + "/dedans")), "gardé");
}

TEST_F(ScriptStoreTest, ScriptsWhoseFilesOutliveTheirIndexEntryAreListedAgainAndToldOnce)
{
    // The texts of all three scripts lie on disk in every case. What varies is how much the index
    // still knows about them.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QUuid untitled = QUuid::createUuid();
    // As our writer writes it: the id first, then the title. A's entry is cut
    // after its title.
    const QByteArray whole = "[" + entry(uuidText(c), "Titre C") + "," + entry(uuidText(b), "Titre « B »") + ","
        + entry(uuidText(a), "Titre A") + "]";
    // The 40 bytes run from the start of A's title through its createdAt and end inside the key of
    // modifiedAt. C and B are whole entries, A is left with an id and a title.
    const QByteArray cut = whole.left(whole.indexOf("Titre A") + 40);
    const QByteArray fresh = "[" + entry(uuidText(untitled), "Sans titre") + "]";

    struct Case {
        const char* what;
        // No value means that the file does not exist, which is different from an empty one.
        std::optional<QByteArray> index;
        std::optional<QByteArray> keptAside;
        QStringList titles;
        bool damaged;
    };
    // Titles come from the best source left. A cut index still gives all three. A healthy new
    // index comes first, followed by what the older one kept aside knew. With neither, the first
    // line with text is used, trimmed, and a blank text gives "Sans titre". The last order is that
    // of the files, newest first.
    const Case cases[] = {
        {"an index cut short", cut, std::nullopt, {"Titre C", "Titre « B »", "Titre A"}, true},
        {"an index kept aside, a new one with one script", fresh, cut,
         {"Sans titre", "Titre C", "Titre « B »", "Titre A"}, false},
        {"no index at all", std::nullopt, std::nullopt, {"Ligne un de A", "Ligne un de B", "Sans titre"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The cases share the fixture's folder, so each one starts by emptying it.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        const std::pair<QUuid, QString> texts[] = {
            {a, "\n  Ligne un de A \nsuite"}, {b, "Ligne un de B"}, {c, " \n "}};
        int hours = 3;
        for (const auto& [id, text] : texts) {
            test::writeFile(rtfFile(id), rtfOf(text));
            QFile f(rtfFile(id));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // A is stamped three hours after `base`, B two and C one, so without an index the
            // expected order is A, B, C. Files written in quick succession could otherwise share a
            // time. `base` is a day back, which keeps all of them in the past.
            f.setFileTime(base.addSecs(3600 * hours--), QFileDevice::FileModificationTime);
        }
        if (k.index)
            test::writeFile(file("index.json"), *k.index);
        if (k.keptAside)
            test::writeFile(file("index.json.unreadable-1700000000"), *k.keptAside);
        // A text kept aside is not a script and must not turn up in the list, although its name
        // starts with a valid id.
        test::writeFile(file(uuidText(QUuid::createUuid()) + ".rtf.unreadable"), "pas un script");

        auto store = makeStore();
        QStringList titles;
        for (const ScriptDocument& doc : store->scripts())
            titles << doc.title;
        EXPECT_EQ(titles, k.titles);
        const auto b_ = store->script(b);
        ASSERT_TRUE(b_);
        EXPECT_EQ(attributedFromRTF(b_->rtfData).string(), "Ligne un de B");
        // B's whole entry carries a speed of 40. Found by its text file alone, B has nothing but
        // the default of 50.
        EXPECT_EQ(b_->speed, k.titles.contains("Titre « B »") ? 40 : 50); // a whole entry keeps its settings
        ASSERT_TRUE(store->loadNotice());
        // The notice appears in every case, but it speaks of damage just when index.json itself
        // was cut, not when scripts were merely missing from it.
        EXPECT_EQ(store->loadNotice()->message.contains("était abîmée"), k.damaged);
        if (k.index) {
            EXPECT_EQ(test::readFile(file("index.json")), *k.index); // loading writes nothing
        }

        // Written on quit at the latest; the damaged index kept beside it.
        store->flushPendingWrites();
        // Nothing was edited, yet the flush writes: finding scripts again already counts as a
        // change to be saved.
        EXPECT_EQ(indexOnDisk().size(), k.titles.size());
        if (k.damaged) {
            const QStringList aside = QDir(folder()).entryList({"index.json.unreadable-*"});
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(test::readFile(file(aside.front())), cut);
        }
        // The new store loads before the old one is destroyed, so what it sees is the work of the
        // flush and not of a destructor. The index is complete by now, hence no second notice.
        store = makeStore();
        EXPECT_EQ(store->scripts().size(), size_t(k.titles.size()));
        EXPECT_FALSE(store->loadNotice());
    }
}

TEST_F(ScriptStoreTest, TwoStoresOnOneFolderKeepEachOthersScripts)
{
    auto first = makeStore();
    const QUuid common = first->create("Commun").id;
    const QUuid doomed = first->create("Supprimé").id;
    // Loads both scripts, so from here on the two stores hold separate copies that drift apart.
    auto second = makeStore();
    const auto titles = [](const ScriptStore& store) {
        QStringList titles;
        for (const ScriptDocument& doc : store.scripts())
            titles << doc.title;
        return titles;
    };

    const QUuid mine = first->create("De un").id;
    first->rename(common, "Commun renommé");
    second->create("De deux");
    second->remove(doomed);
    // The second store was never told of the new script or the new name. It picked them up from
    // disk when it wrote, and it kept its own new script as well.
    EXPECT_EQ(titles(*second), QStringList({"De un", "De deux", "Commun renommé", "Sans titre"}));
    first->update(edited(*first, mine, "texte du premier"));
    // The first store learns of "De deux" and of the deletion during its own write. Writing its
    // list as it stood would have dropped the one and brought back the other.
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_EQ(titles(*first), QStringList({"De un", "De deux", "Commun renommé", "Sans titre"}));

    auto third = makeStore();
    EXPECT_EQ(titles(*third), QStringList({"De un", "De deux", "Commun renommé", "Sans titre"}));
    EXPECT_EQ(attributedFromRTF(third->script(mine)->rtfData).string(), "texte du premier");
    EXPECT_FALSE(third->loadNotice());
}

TEST_F(ScriptStoreTest, AScriptRenamedHereAfterAnotherCopyDeletedItKeepsItsText)
{
    auto here = makeStore();
    const QUuid id = here->create("Discours").id;
    // Puts the text on disk and leaves nothing pending, so the rename further down has no unsaved
    // text to fall back on by chance.
    here->saveNow(edited(*here, id, "Bonjour à tous"));

    QProcess other;
    // What the other process writes to its error channel shows up in the test's own output.
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(LISOREL_SCRIPT_COPY), {folder()});
    // Waits for a whole line, as a read may deliver part of one. After 20 seconds without data it
    // gives a text that no expectation matches, so a hung process fails the test instead of
    // blocking it.
    const auto answer = [&other] {
        while (!other.canReadLine())
            if (!other.waitForReadyRead(20000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(other.readLine()).trimmed();
    };
    ASSERT_EQ(answer(), "prêt");
    // One command a line, answered with "ok" once it is done. Without waiting for that answer the
    // rename could come before the deletion.
    other.write(("remove " + uuidText(id) + "\n").toUtf8());
    ASSERT_EQ(answer(), "ok");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(20000));

    // A rename normally writes just the index. Here the text file is gone too, so the store has to
    // write the text it still holds, or the script would come back empty.
    here->rename(id, "Discours final");
    const auto next = makeStore();
    ASSERT_TRUE(next->script(id));
    EXPECT_EQ(next->script(id)->title, "Discours final");
    EXPECT_EQ(textOnDisk(id), "Bonjour à tous");
    EXPECT_FALSE(next->loadNotice());
}

TEST_F(ScriptStoreTest, NonFiniteSettingsAreWrittenAsDefaults)
{
    auto store = makeStore();
    ScriptDocument doc = store->scripts().front();
    doc.speed = std::numeric_limits<double>::quiet_NaN();
    doc.fontSize = std::numeric_limits<double>::infinity();
    doc.columnWidth = -std::numeric_limits<double>::infinity();
    doc.cursorRatio = std::numeric_limits<double>::quiet_NaN();
    doc.title = "réglages cassés";
    // The invalid numbers are accepted and replaced while writing, so the title, which is fine, is
    // not lost because of them.
    store->saveNow(doc);
    const QJsonObject written = indexOnDisk().at(0).toObject();
    EXPECT_EQ(written.value("title").toString(), "réglages cassés");
    EXPECT_EQ(written.value("speed").toDouble(), 50);
    EXPECT_EQ(written.value("fontSize").toDouble(), 64);
    EXPECT_EQ(written.value("columnWidth").toDouble(), 700);
    EXPECT_EQ(written.value("cursorRatio").toDouble(), 0.22);
    EXPECT_FALSE(store->isPending(doc.id));
}

TEST_F(ScriptStoreTest, UnreadableRtfIsKeptAsideBeforeItsFirstOverwrite)
{
    QUuid bad, empty;
    {
        auto store = makeStore();
        bad = store->create("illisible").id;
        empty = store->create("vide").id;
        // Saves an RTF document without text. Its file has content, unlike the empty file that
        // create leaves.
        store->saveNow(edited(*store, empty, ""));
    }
    const QByteArray garbage = "\x89PNG pas du tout du RTF";
    test::writeFile(rtfFile(bad), garbage);
    const QByteArray emptyDocument = test::readFile(rtfFile(empty));

    auto store = makeStore();
    // Bytes that are not RTF are kept as they are, so they can still be set aside later.
    EXPECT_EQ(store->script(bad)->rtfData, garbage);
    store->update(edited(*store, bad, "nouveau texte"));
    store->update(edited(*store, empty, "rempli"));
    scheduler.advance(0.4);
    EXPECT_EQ(textOnDisk(bad), "nouveau texte");
    // The foreign bytes are moved before the first write over them, under the script's own name
    // with a suffix.
    EXPECT_EQ(test::readFile(rtfFile(bad) + ".unreadable"), garbage);
    // Our own empty document is not a lost text.
    EXPECT_FALSE(QFileInfo::exists(rtfFile(empty) + ".unreadable"));
    EXPECT_EQ(textOnDisk(empty), "rempli");
    Q_UNUSED(emptyDocument);
}

TEST_F(ScriptStoreTest, FailedWritesKeepEverythingAndCatchUpLater)
{
    auto store = makeStore();
    const QUuid a = store->create("A").id;
    const QUuid b = store->create("B").id;
    // A regular file where the folder should be: no write can succeed.
    QDir(folder()).removeRecursively();
    // Every path inside the folder now fails, and so does creating the folder, since its name is
    // taken.
    test::writeFile(folder(), "bouchon");

    store->update(edited(*store, a, "texte A"));
    store->rename(b, "B renommé");
    scheduler.advance(0.4);
    // A script leaves the pending set when its write succeeds, not when it was tried. Otherwise
    // nothing would remember that the text is still unsaved.
    EXPECT_TRUE(store->isPending(a));
    EXPECT_EQ(attributedFromRTF(store->script(a)->rtfData).string(), "texte A");
    EXPECT_EQ(store->script(b)->title, "B renommé");
    store->saveNow(b);
    EXPECT_TRUE(store->isPending(b)); // the write failed: still waiting

    QFile::remove(folder());
    // With the obstacle gone, the flush creates the folder again and writes both scripts.
    store->flushPendingWrites();
    EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
    EXPECT_EQ(textOnDisk(a), "texte A");
    // The index is written as a whole, so it also lists the first start's script, which was not
    // waiting for anything.
    EXPECT_EQ(indexOnDisk().size(), 3);
    EXPECT_EQ(indexOnDisk().at(0).toObject().value("title").toString(), "B renommé");
}

TEST_F(ScriptStoreTest, AFailingFolderGivesItsReasonOnceAndLosesNothing)
{
    auto store = makeStore();
    const QUuid a = store->create("A").id;
    QSignalSpy told(store.get(), &ScriptStore::writeProblemChanged);
    QDir(folder()).removeRecursively();
    test::writeFile(folder(), "bouchon");

    // A new script, keystrokes, a rename, the save button: all wait, one reason.
    const QUuid fresh = store->create("Nouveau").id;
    EXPECT_TRUE(store->isPending(fresh));
    // Every round lets its write come due and fail, so the reason arises several times while it
    // may be announced once.
    for (const char* text : {"t", "te", "tex"}) {
        store->update(edited(*store, a, text));
        scheduler.advance(0.4);
    }
    store->rename(fresh, "Nouveau titre");
    store->saveNow(a);
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(store->writeProblem());
    // The reason names the folder and what is wrong with it, in words meant for the user.
    EXPECT_EQ(*store->writeProblem(), "« " + folder() + " » n'est pas un dossier");
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_TRUE(store->isPending(a) && store->isPending(fresh));

    // Once the folder can be written again, everything that waited is written.
    QFile::remove(folder());
    store->flushPendingWrites();
    EXPECT_FALSE(store->writeProblem());
    // The second signal is the problem being cleared. Listeners hear of the start and the end of a
    // failure, not of each attempt.
    EXPECT_EQ(told.count(), 2);
    EXPECT_FALSE(store->hasUnsavedChanges());
    store = makeStore();
    ASSERT_TRUE(store->script(fresh));
    EXPECT_EQ(store->script(fresh)->title, "Nouveau titre");
    // The last of the three texts typed during the failure.
    EXPECT_EQ(textOnDisk(a), "tex");
}

TEST_F(ScriptStoreTest, AFolderWhereTheIndexShouldBeStopsOnlyTheIndex)
{
    auto store = makeStore();
    const QUuid id = store->create("A").id;
    QFile::remove(file("index.json"));
    // This time the obstacle appears after loading, so the store has no unreadable index to move
    // aside and the write of the index fails.
    QDir().mkpath(file("index.json"));
    store->update(edited(*store, id, "texte"));
    scheduler.advance(0.4);
    EXPECT_EQ(textOnDisk(id), "texte");
    // A script counts as saved when both its text and the index are written. Half of that keeps it
    // pending.
    EXPECT_TRUE(store->isPending(id)); // its title and settings are not on disk yet

    QDir(file("index.json")).removeRecursively();
    store->update(edited(*store, id, "texte 2"));
    scheduler.advance(0.4);
    EXPECT_FALSE(store->isPending(id));
    EXPECT_EQ(indexOnDisk().size(), 2);
}

} // namespace

namespace {

// An editor's text as the store takes it at the write; what it was told was written.
struct Keeper : ScriptStore::TextKeeper {
    // The store asks for the text when it writes and not at each change, so typing does not cost a
    // conversion.
    AttributedText textToWrite() const override { return text; }
    void textWritten(const QByteArray& rtf, const AttributedText& written) override
    {
        // The bytes and the text reported together must belong together, even if the editor has
        // moved on in the meantime.
        EXPECT_EQ(rtf, rtfData(written));
        // Twelve characters take in the word that starts each text, which is enough to tell "un"
        // from "deux" without printing a huge text on failure.
        told << written.string().left(12);
    }
    AttributedText text;
    QStringList told;
};

// A text long enough that its conversion and write take a while.
AttributedText longText(const QString& start, int lines = 20000)
{
    // A line has 35 characters, so the default of 20000 lines makes about 700,000.
    return AttributedText::plain(start + QStringLiteral(" Une ligne du texte, assez longue.\n").repeated(lines));
}

class KeptTexts : public ScriptStoreTest {
protected:
    // The store is declared before the id, so it already exists when the id is taken from its new
    // script.
    KeptTexts() : store(makeStore()), id(store->create(QStringLiteral("Long")).id) {}
    // The text kept is `text`, changed now.
    void keep(const QString& start, int lines = 20000)
    {
        // The text has to be in the keeper first: updateText passes no text, just the place to ask
        // for it.
        keeper.text = longText(start, lines);
        store->updateText(id, keeper);
    }
    bool writtenInBackground() const
    {
        // qWaitFor runs the event loop, which a plain sleep would not do, so results sent to the
        // main thread are delivered. It gives up after 30 seconds.
        return QTest::qWaitFor([this] { return !store->isWritingInBackground(); }, 30000);
    }
    QByteArray onDisk() const { return test::readFile(rtfFile(id)); }

    std::unique_ptr<ScriptStore> store;
    QUuid id;
    Keeper keeper;
};

TEST_F(KeptTexts, AreWrittenAwayFromTheMainThreadAndTheLatestLast)
{
    keep(QStringLiteral("un"));
    EXPECT_TRUE(store->isPending(id));
    EXPECT_TRUE(store->hasUnsavedChanges());
    // Until the write is done, the latest text is available here, while rtfData still holds the
    // older one.
    EXPECT_EQ(store->unwrittenText(id), keeper.text);
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_TRUE(store->isWritingInBackground());
    // Typed on while it is written; the next write comes due before the first ends.
    keep(QStringLiteral("deux"));
    // The second write comes due during the first. It has to wait its turn, or the longer of the
    // two could finish last and leave the old text on disk.
    scheduler.advance(ScriptStore::kSaveDelay);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->isPending(id); }, 30000));
    EXPECT_FALSE(store->isWritingInBackground());
    EXPECT_EQ(onDisk(), rtfData(keeper.text));
    EXPECT_EQ(store->script(id)->rtfData, rtfData(keeper.text));
    EXPECT_FALSE(store->unwrittenText(id));
    // The first write ended with a later text kept: only the latest was told written.
    EXPECT_EQ(keeper.told, QStringList{keeper.text.string().left(12)});
    // Destroys the store before another one reads the folder, as a real restart would.
    store.reset();
    EXPECT_EQ(makeStore()->script(id)->rtfData, rtfData(keeper.text));
}

// The application's quit, a save of the editor or its closing while a write
// of an older text still runs: the latest text is on disk when it returns,
// and the older write never lands over it.
TEST_F(KeptTexts, QuittingOrSavingDuringAWriteKeepsTheLatestText)
{
    // Each action has to finish the job before it returns, because after a quit no event loop is
    // left to complete it.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"quit", [this] { store->flushPendingWrites(); }},
        {"save", [this] { store->saveNow(id); }},
        {"editor closed, then quit",
         [this] {
             // Releasing takes the text over from the keeper. The keeper is then filled with
             // another one, which must not reach the disk because the store no longer asks it.
             store->releaseKeeper(keeper);
             keeper.text = longText(QStringLiteral("jamais")); // the editor is gone
             store->flushPendingWrites();
         }},
    };
    for (const auto& [name, act] : cases) {
        // The older text takes far longer to write than the latest.
        keep(QStringLiteral("un"), 150000);
        scheduler.advance(ScriptStore::kSaveDelay);
        ASSERT_TRUE(store->isWritingInBackground()) << name;
        // 100 lines are about 3,500 characters against more than five million for the older text,
        // so the older write would easily be the last to end.
        keep(QStringLiteral("deux"), 100);
        // Taken before the action, since the third one changes the keeper's text.
        const QByteArray latest = rtfData(keeper.text);
        act();
        EXPECT_EQ(onDisk(), latest) << name;
        EXPECT_FALSE(store->isPending(id)) << name;
        EXPECT_FALSE(store->hasUnsavedChanges()) << name;
        // The file was right on return. Now the older write is given every chance to do harm: it
        // is waited for, its queued result is delivered and any timer left is run before the file
        // is checked again.
        ASSERT_TRUE(writtenInBackground()) << name;
        QCoreApplication::processEvents();
        scheduler.advance(ScriptStore::kSaveDelay);
        EXPECT_EQ(onDisk(), latest) << name;
        EXPECT_EQ(store->script(id)->rtfData, latest) << name;
    }
}

TEST_F(KeptTexts, AScriptDeletedDuringItsWriteStaysDeleted)
{
    keep(QStringLiteral("un"));
    scheduler.advance(ScriptStore::kSaveDelay);
    ASSERT_TRUE(store->isWritingInBackground());
    // The write cannot be called back once it runs, so its end has to respect the deletion and
    // neither leave a file nor restore the entry.
    store->remove(id);
    ASSERT_TRUE(writtenInBackground());
    QCoreApplication::processEvents();
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_FALSE(QFileInfo::exists(rtfFile(id)));
    EXPECT_FALSE(store->script(id));
}

// A change of the settings keeps the text still kept; a text given replaces it.
TEST_F(KeptTexts, AnUpdateReplacesTheKeptTextOnlyWithATextOfItsOwn)
{
    // First a change of the speed alone, then one that also brings a text.
    for (const bool withText : {false, true}) {
        keep(withText ? QStringLiteral("remplacé") : QStringLiteral("gardé"));
        // The copy holds the rtfData of the last write, older than the text just kept. If the
        // store took it for a new text, changing a setting would undo what was typed.
        ScriptDocument changed = *store->script(id);
        changed.speed += 10;
        if (withText)
            changed.rtfData = rtfOf(QStringLiteral("donné"));
        store->update(changed);
        scheduler.advance(ScriptStore::kSaveDelay);
        ASSERT_TRUE(writtenInBackground());
        QCoreApplication::processEvents();
        EXPECT_FALSE(store->isPending(id));
        // The given text wins when it differs from the stored one. Otherwise the keeper's is
        // written, along with the new speed.
        EXPECT_EQ(onDisk(), withText ? rtfOf(QStringLiteral("donné")) : rtfData(keeper.text));
        EXPECT_EQ(store->script(id)->speed, changed.speed);
    }
}

TEST(ScriptStoreDefaults, UsesTheApplicationSupportFolder)
{
    // XDG_DATA_HOME must point to a folder meant for tests, because the one below it is deleted
    // with all its content at the start and again at the end.
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lisorel");
    QDir(expected).removeRecursively();
    test::TestServices services;
    // Without a folder argument the store picks the place itself.
    ScriptStore store(services);
    EXPECT_EQ(store.folder(), expected);
    EXPECT_EQ(store.indexPath(), expected + "/index.json");
    EXPECT_TRUE(QFileInfo(expected).isDir());
    const ScriptDocument doc = store.create(QStringLiteral("Défaut"));
    // The paths the store reports are compared with ones built by hand, so the layout on disk is
    // fixed here: an index and one file for each id.
    EXPECT_EQ(store.rtfPath(doc.id), expected + "/" + uuidText(doc.id) + ".rtf");
    EXPECT_TRUE(QFileInfo::exists(store.rtfPath(doc.id)));
    QDir(expected).removeRecursively();
}

} // namespace
