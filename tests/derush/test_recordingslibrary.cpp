/*
 * Drives the review model over a library file on disk: notes survive a reload, a failed write is
 * reported until a later one succeeds, and an unknown status leaves the loaded list empty. Edits
 * go from the model through the library to the store, and flush() puts them on disk, so it comes
 * before a check of the file or of the save result. reopen() acts as a restart, with a new store,
 * library and model over the same file.
 */
#include "derush/derushviewmodel.h"
#include "recording/recordingslibrary.h"
#include "derushfakes.h"
#include "derushsamples.h"

#include "recording/credentialstore.h"
#include "recording/recordingsstore.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;
using Kind = DerushNote::Kind;
using Status = DerushNote::Status;

namespace {

// A take in a real library file, reviewed through the store as the window does.
class DerushStoreTest : public ::testing::Test {
protected:
    DerushStoreTest()
    {
        QDir().mkpath(libraryFolder());
        Recording take;
        take.id = id;
        take.title = QStringLiteral("Mon discours");
        take.take = 4;
        take.date = services.clock.now();
        take.filePath = folder.file(QStringLiteral("prise.mov"));
        writeFile(*take.filePath, "movie");
        take.text = QStringLiteral("Bonjour à tous. Et voilà la suite.");
        take.track = std::vector<std::array<double, 2>>{{0, 0}, {1.5, 2.5}, {2, 3}, {4, 5}};
        // No store exists before this call, so the model starts without the take and picks it up
        // when setItems() adds it.
        reopen();
        store->setItems({take});
        store->save();
    }
    QString libraryFolder() const { return folder.file(QStringLiteral("Lisorel")); }
    QString file() const { return libraryFolder() + QStringLiteral("/enregistrements.json"); }
    void reopen()
    {
        // The model refers to the library and the library to the store, so they go in that order.
        // The old store is destroyed only once its replacement is built, so edits must be flushed
        // before this call to be reloaded.
        model.reset();
        library.reset();
        store = std::make_unique<RecordingsStore>(services.services(), file(), credentials);
        library = std::make_unique<RecordingsLibrary>(*store);
        model = std::make_unique<DerushViewModel>(
            services.services(), *library, id,
            [this](const QString&) { return std::make_unique<FakePlayer>(services.clock, 60); }, dialogs);
        model->setupPlayer();
        services.scheduler.advance(DerushViewModel::kTickInterval);
    }
    QJsonArray notesInFile() const
    {
        // Without the flush the file could still hold the state before the last edit. A missing
        // notes key gives an empty array, the same as an empty list.
        store->flush();
        return QJsonDocument::fromJson(readFile(file())).array().at(0).toObject().value("notes").toArray();
    }

    TestServices services;
    TempFolder folder;
    MemoryCredentialStore credentials;
    FakeDialogs dialogs;
    QUuid id = QUuid::createUuid();
    std::unique_ptr<RecordingsStore> store;
    std::unique_ptr<RecordingsLibrary> library;
    std::unique_ptr<DerushViewModel> model;
};

} // namespace

TEST_F(DerushStoreTest, NotesAreWrittenToTheLibraryFileAndKeptOverARestart)
{
    EXPECT_TRUE(model->hasPlayer()); // the movie found where the entry says
    EXPECT_EQ(model->headerTitle(), u8("Dérushage — Mon discours, prise 4"));
    // The malformed track entry (a word index of 2.5) is skipped.
    ASSERT_TRUE(model->derushText());
    EXPECT_EQ(model->derushText()->track(), (TimeTrack{{0, 0}, {2, 3}, {4, 5}}));
    EXPECT_FALSE(notesInFile().size());

    model->scrub(2.5);
    model->pressKind(Kind::note);
    model->setPendingText(QStringLiteral("bien dit"));
    model->addPendingNote();
    const QJsonArray written = notesInFile();
    ASSERT_EQ(written.size(), 1);
    const QJsonObject note = written.at(0).toObject();
    EXPECT_EQ(note.value("kind").toString(), "note");
    EXPECT_EQ(note.value("t").toDouble(), 2.5);
    EXPECT_EQ(note.value("text").toString(), "bien dit");
    EXPECT_EQ(note.value("status").toString(), "discuter");
    EXPECT_FALSE(note.contains("t2"));

    const QUuid noteID = model->sortedNotes().front().id;
    for (const char* text : {"bien dit !", "bien dit !!"})
        model->setText(noteID, text);
    model->setStatus(noteID, Status::valide);
    EXPECT_EQ(notesInFile().at(0).toObject().value("text").toString(), "bien dit !!");

    const DerushNotes before = model->sortedNotes();
    reopen();
    EXPECT_EQ(model->sortedNotes(), before);
    // At 2.5 s the last track entry reached is {2, 3}; word 3, counted from 0, is "Et", in the
    // second sentence.
    EXPECT_EQ(model->rowQuotation(before.front()), u8("« Et voilà la suite. »"));
}

TEST_F(DerushStoreTest, AFailedSaveIsShownUntilTheNextGoodOne)
{
    QSignalSpy spy(model.get(), &DerushViewModel::saveFailedChanged);
    model->pressKind(Kind::generale);
    model->setPendingText(QStringLiteral("à revoir"));
    model->addPendingNote();
    store->flush();
    EXPECT_FALSE(model->lastSaveFailed());

    // The library's folder becomes a file: writes fail.
    ASSERT_TRUE(QDir(libraryFolder()).removeRecursively());
    writeFile(libraryFolder(), "pas un dossier");
    const QUuid noteID = model->sortedNotes().front().id;
    model->setText(noteID, QStringLiteral("à revoir vite"));
    store->flush();
    EXPECT_TRUE(model->lastSaveFailed());
    // The spy has listened since before the first save, so 1 also shows that the good save
    // signalled nothing.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model->sortedNotes().front().text, u8("à revoir vite")); // kept in memory

    QFile::remove(libraryFolder());
    QDir().mkpath(libraryFolder());
    model->setStatus(noteID, Status::fait);
    store->flush();
    EXPECT_FALSE(model->lastSaveFailed());
    EXPECT_EQ(spy.count(), 2);
    // The text whose save failed is written along with the status change.
    EXPECT_EQ(notesInFile().at(0).toObject().value("text").toString(), u8("à revoir vite"));
}

TEST_F(DerushStoreTest, ANoteOfUnknownStatusMakesTheFileUnreadable)
{
    model->pressKind(Kind::fin);
    model->addPendingNote();
    store->flush();
    QByteArray bytes = readFile(file());
    // The replacement below matches exact bytes: with other spacing in the JSON it would change
    // nothing, so the test stops here first.
    ASSERT_TRUE(bytes.contains("\"status\":\"discuter\""));
    writeFile(file(), bytes.replace("\"status\":\"discuter\"", "\"status\":\"ok\""));
    reopen();
    // One bad value rejects the whole list, not just the note, so the model finds no take for its
    // id.
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(model->hasRecording());
}
