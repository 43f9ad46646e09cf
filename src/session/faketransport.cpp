/*
 * Plays a connection by hand, without a network: what the owner sends is recorded, and open,
 * receive and drop run the owner's callbacks until `over` is set.
 */
#include "session/faketransport.h"

namespace lisorel {

void FakeTransport::connect(const QUrl& target)
{
    url = target;
    connectCalled = true;
}

void FakeTransport::send(const QString& text) { sent.append(text); }

void FakeTransport::close()
{
    closedByOwner = true;
    over = true;
}

void FakeTransport::open()
{
    if (!over && onOpen)
        onOpen();
}

void FakeTransport::receive(const QString& text)
{
    if (!over && onMessage)
        onMessage(text);
}

void FakeTransport::drop(const std::optional<QString>& reason)
{
    if (over)
        return;
    // Set before the callback, so a second drop made from inside onClose does nothing.
    over = true;
    if (onClose)
        onClose(reason);
}

TransportFactory FakeTransports::factory()
{
    return [this] {
        auto transport = std::make_shared<FakeTransport>();
        made.append(transport);
        return std::static_pointer_cast<SessionTransport>(transport);
    };
}

} // namespace lisorel
