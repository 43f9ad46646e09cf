#pragma once

#include "session/sessionmessage.h"
#include "session/sessiontransport.h"

#include <QList>
#include <QStringList>

namespace lisorel {

// A transport that a test drives by hand: it records what the session sends and
// delivers, synchronously, what the test says the relay did.
class FakeTransport final : public SessionTransport {
public:
    void connect(const QUrl& url) override;
    void send(const QString& text) override;
    void close() override;

    // The relay's side.
    void open();
    void receive(const QString& text);
    // The connection drops (reported once, and not after `close()`).
    void drop(const std::optional<QString>& reason = QStringLiteral("Connexion fermée"));

    QUrl url;
    QStringList sent;
    bool connectCalled = false;
    bool closedByOwner = false;
    bool over = false;
};

// Makes fake transports and keeps every one it made, newest last.
class FakeTransports {
public:
    TransportFactory factory();
    FakeTransport& last() { return *made.back(); }
    QList<std::shared_ptr<FakeTransport>> made;
};

class SharedSession;

namespace test {

// This computer ("me", "Moi") and Léa ("p2"): the room most tests join.
QList<SessionMember> meAndLea();

// Connects `session` (made on `transports`) to room "ROOM" and answers as the
// relay does: `joined`, as member "me" of room "ROOM" unless it says otherwise,
// then the presence of `members` (none sent for an empty list). What the
// session sent on the way is forgotten. Gives the room's transport.
FakeTransport& joinRoom(SharedSession& session, FakeTransports& transports,
                        const QList<SessionMember>& members = meAndLea(), SessionMessage joined = {});

} // namespace test
} // namespace lisorel
