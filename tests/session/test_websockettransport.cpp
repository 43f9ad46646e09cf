// The WebSocket transport against a real WebSocket server on 127.0.0.1.
#include "session/websockettransport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

// Runs the event loop until `done` holds or a generous deadline passes.
template <class Pred>
bool waitFor(Pred done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets the event loop run for a moment, to see that nothing more arrives.
void settle(int ms = 200)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Server {
public:
    Server() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = m_server.nextPendingConnection();
            peer->setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
            QObject::connect(peer, &QWebSocket::textMessageReceived,
                             [this](const QString& text) { received.append(text); });
            QObject::connect(peer, &QWebSocket::disconnected, [this] { ++disconnects; });
            peers.append(peer);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/relais").arg(m_server.serverPort())); }
    QWebSocket& peer() { return *peers.back(); }

    QList<QWebSocket*> peers;
    QStringList received;
    int disconnects = 0;

private:
    QWebSocketServer m_server;
};

struct Events {
    int opens = 0;
    QStringList messages;
    QList<std::optional<QString>> closes;

    void attach(SessionTransport& transport)
    {
        transport.onOpen = [this] { ++opens; };
        transport.onMessage = [this](const QString& text) { messages.append(text); };
        transport.onClose = [this](const std::optional<QString>& reason) { closes.append(reason); };
    }
};

// A transport connected to a local server.
class WebSocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override { events.attach(transport); }
    void open()
    {
        transport.connect(server.url());
        ASSERT_TRUE(waitFor([&] { return events.opens == 1; }));
    }

    Server server;
    WebSocketTransport transport;
    Events events;
};

} // namespace

TEST_F(WebSocketTransportTest, OpensSendsAndReceivesInOrderSkippingBinaryFrames)
{
    transport.connect(server.url());
    EXPECT_EQ(events.opens, 0); // never inside connect
    ASSERT_TRUE(waitFor([&] { return events.opens == 1; }));

    transport.send(QStringLiteral(R"({"type":"leave"})"));
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0], R"({"type":"leave"})");

    server.peer().sendTextMessage(QStringLiteral("un"));
    server.peer().sendBinaryMessage(QByteArray("binaire"));
    server.peer().sendTextMessage(QStringLiteral("deux"));
    ASSERT_TRUE(waitFor([&] { return events.messages.size() == 2; }));
    EXPECT_EQ(events.messages, (QStringList{"un", "deux"}));
    EXPECT_TRUE(events.closes.isEmpty());
}

TEST_F(WebSocketTransportTest, PeerCloseIsReportedOnceWhateverTheCode)
{
    open();
    server.peer().close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("va-t'en"));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    settle();
    ASSERT_EQ(events.closes.size(), 1);
    EXPECT_EQ(events.closes[0], QStringLiteral("Connexion fermée"));
    EXPECT_TRUE(transport.isOver());
}

TEST_F(WebSocketTransportTest, CloseByTheOwnerReportsNothingAndEndsNormally)
{
    open();
    transport.send(QStringLiteral("dernier"));
    transport.close();
    server.peer().sendTextMessage(QStringLiteral("trop tard"));
    // What was sent just before the close still arrives, then the peer sees the close.
    ASSERT_TRUE(waitFor([&] { return server.disconnects == 1; }));
    EXPECT_EQ(server.received, QStringList{"dernier"});
    EXPECT_EQ(server.peer().closeCode(), QWebSocketProtocol::CloseCodeNormal);
    settle();
    EXPECT_TRUE(events.closes.isEmpty());
    EXPECT_TRUE(events.messages.isEmpty());
}

TEST_F(WebSocketTransportTest, CloseInsideOnMessageStopsDelivery)
{
    transport.onMessage = [&](const QString& text) {
        events.messages.append(text);
        transport.close();
    };
    open();
    for (const char* text : {"a", "b", "c"})
        server.peer().sendTextMessage(QString::fromLatin1(text));
    ASSERT_TRUE(waitFor([&] { return !events.messages.isEmpty(); }));
    settle();
    EXPECT_EQ(events.messages, QStringList{"a"});
    EXPECT_TRUE(events.closes.isEmpty());
}

TEST_F(WebSocketTransportTest, MessagesUpToTheCapArriveAndALargerOneEndsTheConnection)
{
    open();

    const QString atCap(int(WebSocketTransport::kMaxIncomingBytes), QLatin1Char('x'));
    server.peer().sendTextMessage(atCap);
    ASSERT_TRUE(waitFor([&] { return events.messages.size() == 1; }));
    EXPECT_EQ(events.messages[0].size(), atCap.size());

    server.peer().sendTextMessage(atCap + QLatin1Char('x'));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    settle();
    EXPECT_EQ(events.messages.size(), 1);
    ASSERT_EQ(events.closes.size(), 1);
    EXPECT_EQ(events.closes[0], QStringLiteral("Message reçu trop long"));
}

TEST(WebSocketTransport, UnreachableServerIsReportedOnceInFrench)
{
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();

    WebSocketTransport transport;
    Events events;
    events.attach(transport);
    transport.connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/relais").arg(port)));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    settle();
    EXPECT_EQ(events.opens, 0);
    ASSERT_EQ(events.closes.size(), 1);
    EXPECT_EQ(events.closes[0], QStringLiteral("Connexion refusée par le serveur"));
}

TEST(WebSocketTransport, FactoryTransportsAreDeletedLater)
{
    QPointer<QObject> object;
    {
        auto transport = WebSocketTransport::factory()();
        object = dynamic_cast<QObject*>(transport.get());
    }
    EXPECT_TRUE(object); // not destroyed where the last owner let go
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(object);
}
