#pragma once

#include "journal/sessionjournal.h"
#include "reading/readingscreen.h"
#include "script/rtf.h"
#include "script/scriptstore.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/speechfakes.h"
#include "support/enginetestservices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// A reading screen on a store in its own folder, time driven by the test, a
// fake frame clock and camera, and recognisers that hear what the test writes.
class ReadingFixture : public ::testing::Test {
protected:
    ReadingFixture() { store = std::make_unique<ScriptStore>(services.services(), folder.path()); }

    // A stored script with that title and plain text.
    ScriptDocument addScript(const QString& title, const QString& text)
    {
        ScriptDocument doc = store->create(title);
        doc.rtfData = rtfData(AttributedText::plain(text));
        store->saveNow(doc);
        return *store->script(doc.id);
    }

    ReadingScreen::Collaborators collaborators()
    {
        ReadingScreen::Collaborators parts;
        parts.engine = services.collaborators();
        parts.journalFolder = journals.path();
        parts.recognizers.onDevice = [this] {
            ++onDeviceMade;
            auto recognizer = std::make_unique<OnDeviceSpeechRecognizer>(
                services.services(), [this](SpeechError*) { return speech; }, device.factory());
            return recognizer;
        };
        parts.recognizers.analyzerAvailable = [] { return false; };
        return parts;
    }

    std::unique_ptr<ReadingScreen> makeScreen(const ScriptDocument& document)
    {
        return std::make_unique<ReadingScreen>(services.services(), *store, document, [this] { ++exits; },
                                               collaborators());
    }

    // The closed journals written so far, oldest first.
    std::vector<QJsonObject> closedJournals() const
    {
        SessionJournal::waitForWrites();
        std::vector<QJsonObject> out;
        const QDir dir(journals.path());
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            out.push_back(QJsonDocument::fromJson(readFile(dir.filePath(name))).object());
        return out;
    }

    // The reading settings of a script as the index on disk has them.
    QJsonObject indexRecord(const QUuid& id) const
    {
        const QJsonArray index = QJsonDocument::fromJson(readFile(store->indexPath())).array();
        for (const QJsonValue& entry : index)
            if (uuidFromText(entry[QStringLiteral("id")].toString()) == id)
                return entry.toObject();
        return {};
    }

    TempFolder folder;
    TempFolder journals;
    EngineTestServices services;
    FakeDevice device;
    std::shared_ptr<FakeEngine> speech = std::make_shared<FakeEngine>();
    std::unique_ptr<ScriptStore> store;
    int exits = 0;
    int onDeviceMade = 0;
};

} // namespace lisorel::test
