#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lisorel {

// One connection to the relay: text frames in and out, and one report that it is
// over. The session makes a new transport for every connection attempt and
// tells its transports apart by identity. The owner may let go of a transport
// inside one of its signals: a transport survives that (the ones the factories
// make are deleted later).
class SessionTransport : public QObject {
    Q_OBJECT
public:
    explicit SessionTransport(QObject* parent = nullptr) : QObject(parent) {}
    ~SessionTransport() override = default;

    virtual void connect(const QUrl& url) = 0;
    // One text frame; a failure is not reported.
    virtual void send(const QString& text) = 0;
    // Ends the connection at the owner's request (close code 1000).
    virtual void close() = 0;
    // Read inside `closed`: the connection failed in a way that another attempt
    // would meet again as it is (the relay's certificate refused, say).
    virtual bool failedForGood() const { return false; }

signals:
    // Heard on the main thread, once the owner connected them before `connect`.
    void opened();
    void messageReceived(const QString& text);
    // At most once, and never after `close()`; the reason is a short French text.
    void closed(const std::optional<QString>& reason);
};

using TransportFactory = std::function<std::shared_ptr<SessionTransport>()>;

} // namespace lisorel
