#pragma once

#include "base/dates.h"
#include "recording/recording.h"
#include "recording/recordingsstore.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// An own take of `title` filmed `minutesAgo` before the test clock's now.
inline Recording ownTake(const QString& title, const QDateTime& date)
{
    Recording r;
    r.id = QUuid::createUuid();
    r.kind = Recording::Kind::Mine;
    r.title = title;
    r.take = 1;
    r.date = date;
    r.duration = 42.5;
    r.filePath = QStringLiteral("/films/") + title + QStringLiteral(".mov");
    r.bytes = 1'560'000'000;
    r.person = QStringLiteral("Zoé");
    r.others = {QStringLiteral("Léo")};
    r.text = QStringLiteral("Bonjour à tous");
    r.track = ReadingTrack{{0.5, 0}, {1.25, 2}};
    return r;
}

// `count` review notes, the first at `t` seconds, one a second after it.
inline DerushNotes reviewNotes(int count, double t = 1.5)
{
    DerushNotes notes;
    for (int i = 0; i < count; ++i) {
        DerushNote note;
        note.id = QUuid::createUuid();
        note.t = t + i;
        note.kind = DerushNote::Kind::coupe;
        note.text = QStringLiteral("couper");
        note.at = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
        notes.push_back(note);
    }
    return notes;
}

// The entry's object in the library file.
inline QJsonObject encoded(const Recording& r)
{
    return QJsonDocument::fromJson(encodeLibrary({r})).array().at(0).toObject();
}
// The entry read back from its object, if it reads.
inline std::optional<Recording> decoded(const QJsonObject& o)
{
    const auto list = decodeLibrary(QJsonDocument(QJsonArray{o}).toJson());
    if (!list || list->size() != 1)
        return std::nullopt;
    return list->front();
}

// A library file in its own folder, and the store over it, reopened at will.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture() { reopen(); }

    void reopen()
    {
        store.reset();
        store = std::make_unique<RecordingsStore>(services, file(), credentials);
    }
    QString file() const { return folder.file(QStringLiteral("enregistrements.json")); }
    // The file once every change so far is written.
    QJsonArray fileArray() const
    {
        store->flush();
        return QJsonDocument::fromJson(readFile(file())).array();
    }
    void writeEntries(const QJsonArray& entries) const
    {
        writeFile(file(), QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }

    TestServices services;
    TempFolder folder;
    MemoryCredentialStore credentials;
    std::unique_ptr<RecordingsStore> store;
};

} // namespace lisorel::test
