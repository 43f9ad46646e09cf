#pragma once

#include "journal/sessionjournal.h"
#include "reading/readingscreen.h"
#include "script/rtf.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/speechfakes.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"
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
    ReadingFixture()
    {
        store = std::make_unique<ScriptStore>(services.services(), folder.path());
        services.defaults.setValue(QStringLiteral("session.serverURL"), QStringLiteral("wss://relais.test/relais"));
        services.defaults.setValue(QStringLiteral("session.name"), QStringLiteral("Moi"));
        session = std::make_unique<SharedSession>(services.services(), QStringLiteral("CLIENT-1"), transports.factory());
    }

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
        auto screen = std::make_unique<ReadingScreen>(services.services(), *store, *session, document, collaborators());
        QObject::connect(screen.get(), &ReadingScreen::exitRequested, [this] { ++exits; });
        return screen;
    }

    // --- The relay's side of the session ------------------------------------
    FakeTransport& relay() { return transports.last(); }
    void receive(const QString& json) { relay().receive(json); }
    // Connects to a room and receives its "joined" as participant "me", with Léa ("p2").
    void joinRoom() { test::joinRoom(*session, transports); }
    // Léa sends `text` as the room's script.
    void roomScript(const QString& text)
    {
        QJsonObject script{{QStringLiteral("type"), QStringLiteral("script")}, {QStringLiteral("text"), text},
                           {QStringLiteral("hash"), scriptHash(text)}, {QStringLiteral("from"), QStringLiteral("p2")}};
        receive(QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
        relay().sent.clear();
    }
    // The frames sent of one type, read back as JSON objects.
    QList<QJsonObject> sentOfType(const QString& type)
    {
        QList<QJsonObject> objects;
        for (const QString& text : relay().sent) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (object.value(QStringLiteral("type")).toString() == type)
                objects.append(object);
        }
        return objects;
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
    FakeTransports transports;
    std::unique_ptr<SharedSession> session;
    int exits = 0;
    int onDeviceMade = 0;
};

} // namespace lisorel::test
