#pragma once

#include "session/sharedsession.h"
#include "support/faketransport.h"
#include "support/testservices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// A session on the manual clock whose transports are fakes the test drives as
// the relay would.
class SessionFixture : public ::testing::Test {
protected:
    SessionFixture()
    {
        services.defaults.setValue(QStringLiteral("session.serverURL"), QStringLiteral("wss://relais.test/relais"));
        services.defaults.setValue(QStringLiteral("session.name"), QStringLiteral("Moi"));
        restart();
    }

    // A new session, as at the start of the process.
    void restart()
    {
        session = std::make_unique<SharedSession>(services.services(), QStringLiteral("CLIENT-1"), transports.factory());
    }

    FakeTransport& transport() { return transports.last(); }

    void receive(const QString& json) { transport().receive(json); }
    void receive(const SessionMessage& message) { receive(encodeMessage(message)); }

    // Connects to room "ROOM" and receives its "joined" (as participant "me").
    void join(SessionMessage joined = {}) { joinRoom(*session, transports, {}, std::move(joined)); }

    // A "presence" of this member ("me", "Moi") and the others given as id, name.
    void presence(const QList<std::pair<QString, QString>>& others, const QSet<QString>& readers = {})
    {
        QList<SessionMember> members{{.id = "me", .name = "Moi", .reading = false}};
        for (const auto& [id, name] : others)
            members.append({.id = id, .name = name, .reading = readers.contains(id)});
        receive(SessionMessage{.type = "presence", .members = members});
    }

    // The room holds the same text as this computer, sent by `from`.
    void sameScript(const QString& text = QStringLiteral("Un texte commun"), const QString& from = QStringLiteral("p2"))
    {
        session->setLocalScript(text, QStringLiteral("Titre"), QStringLiteral("DOC"), std::nullopt, false);
        receive(SessionMessage{.type = "script", .text = text, .hash = scriptHash(text), .doc = "DOC", .from = from});
        transport().sent.clear();
    }

    // The frames sent on the current transport, read back as JSON objects.
    QList<QJsonObject> sent()
    {
        QList<QJsonObject> objects;
        for (const QString& text : transport().sent)
            objects.append(QJsonDocument::fromJson(text.toUtf8()).object());
        return objects;
    }
    QList<QJsonObject> sentOfType(const QString& type)
    {
        QList<QJsonObject> objects;
        for (const QJsonObject& object : sent()) {
            if (object.value(QLatin1String("type")).toString() == type)
                objects.append(object);
        }
        return objects;
    }

    TestServices services;
    FakeTransports transports;
    std::unique_ptr<SharedSession> session;
};

} // namespace lisorel::test
