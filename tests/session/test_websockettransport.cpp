// The WebSocket transport against a real WebSocket server on 127.0.0.1.
#include "session/websockettransport.h"

#include "session/sharedsession.h"
#include "support/testservices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

using Kind = SharedSession::State::Kind;

// Runs the event loop until `done` holds or a generous deadline passes.
template <class Pred>
bool waitFor(Pred done, int ms = 10000)
{
    // This deadline runs on real time, unlike the manual scheduler that drives the transport's own
    // limits.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met by the very last round of events still counts.
    return done();
}

// Lets the event loop run for a moment, to see that nothing more arrives.
void settle(int ms = 200)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A WebSocket server on the loopback address that notes what clients send. It shares the test's
// thread, so it accepts, receives and answers only while waitFor() or settle() turns the event
// loop.
class Server {
public:
    Server() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            // Nothing here deletes the socket when it disconnects, so a test can still read its
            // close code afterwards.
            QWebSocket* peer = m_server.nextPendingConnection();
            peer->setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
            QObject::connect(peer, &QWebSocket::textMessageReceived, [this, peer](const QString& text) {
                received.append(text);
                // Looked up at each frame, so a test may set it after the server is built.
                if (answer)
                    answer(*peer);
            });
            QObject::connect(peer, &QWebSocket::disconnected, [this] { ++disconnects; });
            peers.append(peer);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/relais").arg(m_server.serverPort())); }
    // The latest client to connect. At least one must have connected, since back() needs a
    // non-empty list.
    QWebSocket& peer() { return *peers.back(); }

    QList<QWebSocket*> peers;
    QStringList received;
    int disconnects = 0;
    // What the server sends back for each text frame, when set.
    std::function<void(QWebSocket&)> answer;

private:
    QWebSocketServer m_server;
};

// Accepts every TCP connection and never says a word.
class SilentServer {
public:
    // The TCP connection succeeds but the HTTP upgrade gets no reply, which leaves the client in
    // its handshake. The accepted sockets are kept so that a test can watch them being dropped.
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Empties the whole queue at each signal; nextPendingConnection() returns null once
            // nothing is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                sockets.append(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/relais").arg(m_server.serverPort())); }

    QList<QTcpSocket*> sockets;

private:
    QTcpServer m_server;
};

// Notes the signals of one transport, as counts and lists rather than flags, so a test can tell
// one report from two.
struct Events {
    int opens = 0;
    QStringList messages;
    QList<std::optional<QString>> closes;

    void attach(SessionTransport& transport)
    {
        QObject::connect(&transport, &SessionTransport::opened, [this] { ++opens; });
        QObject::connect(&transport, &SessionTransport::messageReceived,
                         [this](const QString& text) { messages.append(text); });
        QObject::connect(&transport, &SessionTransport::closed,
                         [this](const std::optional<QString>& reason) { closes.append(reason); });
    }
};

// A transport connected to a local server.
class WebSocketTransportTest : public ::testing::Test {
protected:
    // Attached before a test body runs. Qt calls slots in the order they were connected, so a
    // handler added by a test runs after the message has been noted here.
    void SetUp() override { events.attach(transport); }
    void open()
    {
        transport.connect(server.url());
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(waitFor([&] { return events.opens == 1; }));
    }

    // Declared ahead of the transport, which takes its scheduler, so it is built first and
    // destroyed last.
    test::TestServices services;
    Server server;
    WebSocketTransport transport{services.scheduler};
    Events events;
};

} // namespace

TEST_F(WebSocketTransportTest, OpensSendsAndReceivesInOrderSkippingBinaryFrames)
{
    transport.connect(server.url());
    // The event loop has not run yet, so a count of 1 here would mean that the signal was emitted
    // from within connect().
    EXPECT_EQ(events.opens, 0); // never inside connect
    ASSERT_TRUE(waitFor([&] { return events.opens == 1; }));

    transport.send(QStringLiteral(R"({"type":"leave"})"));
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0], R"({"type":"leave"})");

    server.peer().sendTextMessage(QStringLiteral("un"));
    // Placed between two text frames: once "deux" has arrived, the binary one must have been
    // passed over and cannot merely be late.
    server.peer().sendBinaryMessage(QByteArray("binaire"));
    server.peer().sendTextMessage(QStringLiteral("deux"));
    ASSERT_TRUE(waitFor([&] { return events.messages.size() == 2; }));
    EXPECT_EQ(events.messages, (QStringList{"un", "deux"}));
    EXPECT_TRUE(events.closes.isEmpty());
}

TEST_F(WebSocketTransportTest, PeerCloseIsReportedOnceWhateverTheCode)
{
    open();
    // Neither this code nor this reason reaches the owner, who gets the same general message for a
    // close by the peer.
    server.peer().close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("va-t'en"));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    // Gives a second report the time to show up before the count is checked.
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
    // The server has not yet seen the close when it sends this, so the frame is on its way to a
    // transport that its owner has already closed. It must not be delivered.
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
    // After the fixture's own, which notes the message.
    QObject::connect(&transport, &SessionTransport::messageReceived, [&] { transport.close(); });
    open();
    // Sent back to back, these can reach the client together. Closing while "a" is being handled
    // must therefore also hold back frames that have already been read.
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

    // One byte per character in UTF-8, so the length of the string is also its size in bytes. The
    // cap itself is still allowed.
    const QString atCap(int(WebSocketTransport::kMaxIncomingBytes), QLatin1Char('x'));
    server.peer().sendTextMessage(atCap);
    ASSERT_TRUE(waitFor([&] { return events.messages.size() == 1; }));
    EXPECT_EQ(events.messages[0].size(), atCap.size());

    // One byte over the cap: the message is not delivered, not even in part, and the connection
    // ends with a reason of its own.
    server.peer().sendTextMessage(atCap + QLatin1Char('x'));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    settle();
    EXPECT_EQ(events.messages.size(), 1);
    ASSERT_EQ(events.closes.size(), 1);
    EXPECT_EQ(events.closes[0], QStringLiteral("Message reçu trop long"));
}

TEST_F(WebSocketTransportTest, ARelayFloodingFramesEndsTheConnectionAndAQuietOneNever)
{
    open();
    // Within the budget of each second, however many seconds.
    for (int second = 0; second < 2; ++second) {
        // Spends the budget exactly, which must not be taken for a flood.
        for (int i = 0; i < WebSocketTransport::kMaxFramesPerSecond; ++i)
            server.peer().sendTextMessage(QStringLiteral("{}"));
        // The list is not emptied between rounds, so the second round expects twice the budget.
        const auto expected = qsizetype(WebSocketTransport::kMaxFramesPerSecond) * (second + 1);
        ASSERT_TRUE(waitFor([&] { return events.messages.size() == expected; }));
        // Opens a new budget. The limit follows the manual clock, so the real time the frames take
        // has no effect on it.
        services.scheduler.advance(1);
    }
    EXPECT_TRUE(events.closes.isEmpty());

    // The clock stands still during this burst, so all of it counts against a single second.
    for (int i = 0; i < 20'000; ++i)
        server.peer().sendTextMessage(QStringLiteral("{}"));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    EXPECT_EQ(events.closes, (QList<std::optional<QString>>{QStringLiteral("Le relais envoie trop de messages")}));
    // The two rounds above delivered two full budgets, and the burst may add one more at most
    // before the connection ends.
    EXPECT_LE(events.messages.size(), 3 * WebSocketTransport::kMaxFramesPerSecond);
    EXPECT_TRUE(waitFor([&] { return server.disconnects == 1; }));
}

TEST(WebSocketTransport, UnreachableServerIsReportedOnceInFrench)
{
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();

    test::TestServices services;
    WebSocketTransport transport(services.scheduler);
    Events events;
    events.attach(transport);
    transport.connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/relais").arg(port)));
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    settle();
    // The refusal comes before any handshake, so the transport must report a close without ever
    // having opened.
    EXPECT_EQ(events.opens, 0);
    ASSERT_EQ(events.closes.size(), 1);
    EXPECT_EQ(events.closes[0], QStringLiteral("Connexion refusée par le serveur"));
}

TEST(WebSocketTransport, ARefusedCertificateIsToldByWhatToMend)
{
    using E = QSslError;
    const QString untrusted = QStringLiteral("cet ordinateur ne reconnaît pas le certificat du relais (auto-signé, ou "
                                             "d'une autorité qu'il ne connaît pas)");
    const QString otherName = QStringLiteral("le certificat du relais est fait pour un autre nom que son adresse");
    const QString expired = QStringLiteral("le certificat du relais a expiré");
    const QString refused = QStringLiteral("le certificat du relais est refusé");
    // Codes are grouped into reasons and not listed one by one. The two codes about a missing
    // issuer give a single phrase, and a name mismatch comes before the phrase about the issuer
    // although its code stands second in the list.
    const std::vector<std::pair<QList<E::SslError>, QString>> cases = {
        {{E::SelfSignedCertificate, E::HostNameMismatch}, otherName + QStringLiteral(" ; ") + untrusted},
        {{E::UnableToGetLocalIssuerCertificate, E::UnableToVerifyFirstCertificate}, untrusted},
        {{E::SelfSignedCertificate, E::CertificateExpired}, expired},
        {{E::CertificateRevoked}, QStringLiteral("le certificat du relais a été révoqué")},
        {{E::CertificateBlacklisted, E::CertificateSignatureFailed}, refused},
        {{E::HostNameMismatch, E::CertificateBlacklisted}, otherName},
        {{}, refused},
    };
    // An expired certificate hides the self-signed reason. The general "refusé" appears only when
    // no code has a phrase of its own, so a blacklisted certificate with a name mismatch is told
    // by the name alone, and an empty list gets the general phrase.
    for (const auto& [codes, reason] : cases) {
        QList<QSslError> errors;
        for (const E::SslError code : codes)
            errors.append(QSslError(code));
        EXPECT_EQ(WebSocketTransport::reasonFor(errors).toStdString(),
                  (QStringLiteral("Connexion sécurisée impossible : ") + reason).toStdString());
    }
}

TEST(WebSocketTransport, FactoryTransportsAreDeletedLater)
{
    test::TestServices services;
    // A QPointer owns nothing and turns null when its object is destroyed, which makes the moment
    // of deletion visible.
    QPointer<QObject> object;
    {
        auto transport = WebSocketTransport::factory(services.scheduler)();
        object = dynamic_cast<QObject*>(transport.get());
    }
    EXPECT_TRUE(object); // not destroyed where the last owner let go
    // The deletion is a posted event, and sending just that kind carries it out without a running
    // event loop. Because of the delay, an owner can let go of a transport while one of its
    // signals is still being handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(object);
}

TEST(WebSocketTransport, AServerThatNeverAnswersTheHandshakeIsGivenUpOn)
{
    SilentServer silent;
    test::TestServices services;
    WebSocketTransport transport(services.scheduler);
    Events events;
    events.attach(transport);
    transport.connect(silent.url());
    // Makes sure that the TCP connection stands, so the failure below comes from the missing
    // handshake and not from the connection.
    ASSERT_TRUE(waitFor([&] { return silent.sockets.size() == 1; }));
    services.scheduler.advance(WebSocketTransport::kHandshakeSeconds - 1);
    // Lets a close that is already queued come through before checking that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.closes.isEmpty());

    // Brings the total to exactly kHandshakeSeconds, the first moment at which the transport may
    // give up.
    services.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return !events.closes.isEmpty(); }));
    EXPECT_EQ(events.opens, 0);
    EXPECT_EQ(events.closes, (QList<std::optional<QString>>{QStringLiteral("Le serveur ne répond pas")}));
    // The connection is let go, not left open.
    EXPECT_TRUE(waitFor([&] { return silent.sockets[0]->state() == QAbstractSocket::UnconnectedState; }));
}

namespace {

// A session on the manual clock whose transports are real ones to `url`.
struct RealSession {
    // The address is stored before the session is built on these services. The lambda captures
    // `this`, so the object must stay where it was constructed.
    explicit RealSession(const QUrl& url)
    {
        services.defaults.setValue(QStringLiteral("session.serverURL"), url.toString());
        session = std::make_unique<SharedSession>(services.services(), QStringLiteral("CLIENT"), [this] {
            ++made;
            return real();
        });
    }
    test::TestServices services;
    TransportFactory real = WebSocketTransport::factory(services.scheduler);
    // Counts each transport the session asks for, the first included, so it equals the number of
    // attempts.
    int made = 0;
    std::unique_ptr<SharedSession> session;
};

} // namespace

TEST(WebSocketSession, ARelayThatNeverAnswersEndsEachAttempt)
{
    SilentServer silent;
    RealSession creating(silent.url());
    // Without a room code the session asks for a new room. A failure then is final: the state
    // becomes Failed and no retry follows.
    creating.session->connect();
    ASSERT_TRUE(waitFor([&] { return silent.sockets.size() == 1; }));
    creating.services.scheduler.advance(WebSocketTransport::kHandshakeSeconds);
    ASSERT_TRUE(waitFor([&] { return creating.session->state().kind == Kind::Failed; }));
    EXPECT_EQ(creating.session->state(), SharedSession::State::failed(QStringLiteral("Le serveur ne répond pas")));

    // Joining a room, it is tried again, later each time.
    SilentServer room;
    RealSession joining(room.url());
    joining.session->connect(QStringLiteral("ROOM"));
    for (const double delay : {1.0, 2.0}) {
        const int made = joining.made;
        // Each attempt opens one TCP connection, so the server's count catches up with `made` once
        // the current attempt has reached it.
        ASSERT_TRUE(waitFor([&] { return room.sockets.size() == qsizetype(made); }));
        joining.services.scheduler.advance(WebSocketTransport::kHandshakeSeconds);
        // The manual clock stands still during this wait, so the retry delay still runs in full
        // from the failure.
        ASSERT_TRUE(waitFor([&] { return room.sockets.back()->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(joining.session->state().kind, Kind::Reconnecting);
        // Stops 0.01 s short of the delay, then covers the rest, which pins the retry from both
        // sides. The delay doubles from 1 s to 2 s.
        joining.services.scheduler.advance(delay - 0.01);
        EXPECT_EQ(joining.made, made) << delay;
        joining.services.scheduler.advance(0.01);
        EXPECT_EQ(joining.made, made + 1) << delay;
    }
}

TEST(WebSocketSession, ARelayThatUpgradesAndNeverSeatsThisMemberIsGivenUpOn)
{
    Server relay; // takes the connection, never answers "create" nor "join"
    RealSession creating(relay.url());
    creating.session->connect();
    // Once the request is in, the connection has been upgraded, so the handshake limit no longer
    // applies and only the wait for a seat is left.
    ASSERT_TRUE(waitFor([&] { return relay.received.size() == 1; }));
    creating.services.scheduler.advance(SharedSession::kJoinSeconds - 0.01);
    EXPECT_EQ(creating.session->state().kind, Kind::Connecting);
    creating.services.scheduler.advance(0.01);
    EXPECT_EQ(creating.session->state(), SharedSession::State::failed(QStringLiteral("Le relais ne répond pas")));
    ASSERT_TRUE(waitFor([&] { return relay.disconnects == 1; }));

    // Joining a room, it is tried again as after any lost connection.
    RealSession joining(relay.url());
    joining.session->connect(QStringLiteral("ROOM"));
    // The relay is shared by both sessions and its list is cumulative: one "create", then this
    // "join" makes 2, and the retry below makes 3. The failed session sends nothing more that
    // could upset the count.
    ASSERT_TRUE(waitFor([&] { return relay.received.size() == 2; }));
    joining.services.scheduler.advance(SharedSession::kJoinSeconds);
    EXPECT_EQ(joining.session->state().kind, Kind::Reconnecting);
    // The first retry comes after 1 s, as it does when the handshake goes unanswered.
    joining.services.scheduler.advance(1);
    EXPECT_EQ(joining.made, 2);
    ASSERT_TRUE(waitFor([&] { return relay.received.size() == 3; }));
}

TEST(WebSocketSession, ARelayThatFailsRightAfterJoinedIsTriedLaterEachTime)
{
    // Every "join" gets its "joined", then a frame larger than a client takes.
    Server relay;
    // The first frame brings the session to Connected, and the second, one byte over the cap,
    // makes its transport end the connection at once.
    relay.answer = [](QWebSocket& peer) {
        peer.sendTextMessage(QStringLiteral(R"({"type":"joined","room":"ROOM","you":"me"})"));
        peer.sendTextMessage(QString(int(WebSocketTransport::kMaxIncomingBytes) + 1, QLatin1Char('x')));
    };
    RealSession real(relay.url());
    int joined = 0;
    QObject::connect(real.session.get(), &SharedSession::stateChanged, [&] {
        // Adds 1 for each state change that finds the session connected, so short-lived
        // connections are counted even though they are over when the wait checks.
        joined += real.session->state().kind == Kind::Connected;
    });
    real.session->connect(QStringLiteral("ROOM"));
    // The delays keep doubling although each attempt does reach Connected: joining alone must not
    // bring them back to 1 s, or such a relay would be called every second.
    for (const double delay : {1.0, 2.0, 4.0}) {
        const int made = real.made;
        // Reconnecting alone could still be the state left by the previous round. Asking for as
        // many joins as attempts makes sure that the current attempt has connected and failed.
        ASSERT_TRUE(waitFor([&] { return joined == made && real.session->state().kind == Kind::Reconnecting; }));
        real.services.scheduler.advance(delay - 0.01);
        EXPECT_EQ(real.made, made) << delay;
        real.services.scheduler.advance(0.01);
        EXPECT_EQ(real.made, made + 1) << delay;
    }
}
