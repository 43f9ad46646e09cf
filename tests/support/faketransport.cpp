/*
 * Stores what the owner sends and emits the relay's events directly as signals. Once either side
 * has ended the connection, over silences open(), receive() and drop(). joinRoom() runs the
 * handshake through these same calls, so a test begins with the session's replies already cleared.
 */
#include "support/faketransport.h"

#include "session/sharedsession.h"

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

// The transports are kept by FakeTransports: an owner may let one go inside
// its signals.
void FakeTransport::open()
{
    if (!over)
        emit opened();
}

void FakeTransport::receive(const QString& text)
{
    if (!over)
        emit messageReceived(text);
}

void FakeTransport::drop(const std::optional<QString>& reason)
{
    if (over)
        return;
    // Set before the signal, so a handler that calls drop() again emits nothing.
    over = true;
    emit closed(reason);
}

TransportFactory FakeTransports::factory()
{
    // The factory holds a pointer to this object, which must outlive it.
    return [this] {
        auto transport = std::make_shared<FakeTransport>();
        made.append(transport);
        return std::static_pointer_cast<SessionTransport>(transport);
    };
}

namespace test {

QList<SessionMember> meAndLea()
{
    return {{.id = QStringLiteral("me"), .name = QStringLiteral("Moi")},
            {.id = QStringLiteral("p2"), .name = QStringLiteral("Léa")}};
}

FakeTransport& joinRoom(SharedSession& session, FakeTransports& transports, const QList<SessionMember>& members,
                        SessionMessage joined)
{
    session.connect(QStringLiteral("ROOM"));
    // Taken after connect(), which must have made a transport by then: last() needs a non-empty
    // list.
    FakeTransport& relay = transports.last();
    relay.open();
    joined.type = QStringLiteral("joined");
    if (!joined.room)
        joined.room = QStringLiteral("ROOM");
    if (!joined.you)
        joined.you = QStringLiteral("me");
    relay.receive(encodeMessage(joined));
    if (!members.isEmpty())
        relay.receive(encodeMessage(SessionMessage{.type = QStringLiteral("presence"), .members = members}));
    relay.sent.clear();
    return relay;
}

} // namespace test

} // namespace lisorel
