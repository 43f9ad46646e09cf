#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lisorel {

// One connection to the relay: text frames in and out, and one report that it is
// over. The session makes a new transport for every connection attempt and
// tells its transports apart by identity. The owner may let go of a transport
// inside one of its callbacks: a transport survives that (the WebSocket one is
// deleted later).
class SessionTransport {
public:
    virtual ~SessionTransport() = default;

    // Set by the owner before `connect`; called on the main thread.
    std::function<void()> onOpen;
    std::function<void(const QString& text)> onMessage;
    // At most once, and never after `close()`; the reason is a short French text.
    std::function<void(const std::optional<QString>& reason)> onClose;

    virtual void connect(const QUrl& url) = 0;
    // One text frame; a failure is not reported.
    virtual void send(const QString& text) = 0;
    // Ends the connection at the owner's request (close code 1000).
    virtual void close() = 0;
    // Read inside onClose: the connection failed in a way that another attempt
    // would meet again as it is (the relay's certificate refused, say).
    virtual bool failedForGood() const { return false; }
};

using TransportFactory = std::function<std::shared_ptr<SessionTransport>()>;

} // namespace lisorel
