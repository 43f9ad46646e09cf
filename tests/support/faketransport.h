#pragma once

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

} // namespace lisorel
