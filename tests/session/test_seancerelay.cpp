// Members whose sessions run in this process on real time, through the real
// relay: how a séance ends when the relay forgets it or cannot be trusted.
#include "callrelay.h"
#include "httpspages.h"
#include "relaydriver.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

using Kind = SharedSession::State::Kind;

// Each test starts real relay processes, connects sessions of this process to them and drives
// these into Failed, then checks the message, the last error and that no room code is left. One
// test takes the room away by restarting the relay; the other has the secure connection refused
// before any room is reached. Trust in certificates is set through Qt's default TLS configuration,
// which the whole process shares. The fixture therefore keeps a copy from before the test and puts
// it back afterwards, even when an assertion ended the test early.
class SeanceRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (relayProgram().isEmpty())
            GTEST_SKIP() << "lisorel-relay is not built";
    }
    // This process trusts only the system's authorities again.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_defaults); }

    const QSslConfiguration m_defaults = QSslConfiguration::defaultConfiguration();
};

TEST_F(SeanceRelay, ASeanceTheRelayForgotEndsSayingSoAndClosesItsCall)
{
    RelayProcess relay;
    ASSERT_TRUE(relay.start()) << relay.output().toStdString();
    CallRelay::Member ana(relay.url(), QStringLiteral("Ana")), bob(relay.url(), QStringLiteral("Bob"));
    ASSERT_TRUE(CallRelay::meet(ana, {&bob}));
    bob.session->setCallPanelOpen(true);
    bob.session->setInCall(true);

    // The relay, without Redis, restarts: the room is gone, the code was right.
    const quint16 port = relay.port();
    // The port is read before the kill so that the relay can return at the address the sessions
    // keep trying.
    relay.kill();
    // Bob must have noticed the loss before the relay returns, or the restart could go by before
    // his session is reconnecting.
    ASSERT_TRUE(waitUntil([&] { return bob.session->state().kind == Kind::Reconnecting; }));
    ASSERT_TRUE(relay.start(port)) << relay.output().toStdString();
    const QString ended =
        QStringLiteral("La séance s'est terminée côté relais (il a peut-être redémarré) : crée une nouvelle séance");
    for (CallRelay::Member* member : {&ana, &bob}) {
        SharedSession& session = *member->session;
        ASSERT_TRUE(waitUntil([&] { return session.state().kind == Kind::Failed; }, 30000));
        EXPECT_EQ(session.state().message, ended);
        EXPECT_EQ(session.lastError(), ended);
        EXPECT_FALSE(session.roomCode());
    }
    EXPECT_FALSE(bob.session->callPanelOpen());
    EXPECT_FALSE(bob.session->inCall());

    // A code typed wrong is still told as one.
    bob.session->join(QStringLiteral("ZZZZZZ"));
    ASSERT_TRUE(waitUntil([&] { return bob.session->state().kind == Kind::Failed; }));
    // The relay knows neither code, yet the texts differ: the first session had been in its room,
    // this one never got in.
    EXPECT_EQ(bob.session->lastError(), QStringLiteral("Séance introuvable (code erroné ou séance terminée)"));
}

TEST_F(SeanceRelay, ARelayCertificateRefusedEndsTheSeanceWithItsReason)
{
    using Validity = TestCertificate::Validity;
    struct Case {
        const char* what;
        Validity validity;
        bool trusted;      // this computer knows the certificate
        const char* host;  // how the relay is addressed
        bool joins;        // joins a code, or creates a room
        const char* reason;
    };
    const QString refused = QStringLiteral("Connexion sécurisée impossible : ");
    const char* const untrusted = "cet ordinateur ne reconnaît pas le certificat du relais (auto-signé, ou d'une "
                                  "autorité qu'il ne connaît pas)";
    for (const Case& c : {
             Case{"self-signed, create", Validity::Current, false, "127.0.0.1", false, untrusted},
             Case{"self-signed, join", Validity::Current, false, "127.0.0.1", true, untrusted},
             Case{"another name", Validity::Current, true, "localhost", true,
                  "le certificat du relais est fait pour un autre nom que son adresse"},
             Case{"expired", Validity::Expired, true, "127.0.0.1", true, "le certificat du relais a expiré"},
         }) {
        SCOPED_TRACE(c.what);
        TestCertificate certificate(c.validity);
        ASSERT_TRUE(certificate.made) << "openssl";
        RelayProcess relay;
        ASSERT_TRUE(relay.start(0, {},
                                {QStringLiteral("--tls-cert"), certificate.certificateFile(), QStringLiteral("--tls-key"),
                                 certificate.keyFile()}))
            << relay.output().toStdString();
        // Starts from the saved defaults each round, so a certificate trusted in one row is not
        // still trusted in the next.
        QSslConfiguration trust = m_defaults;
        if (c.trusted)
            trust.addCaCertificates(certificate.certificateFile());
        // Set before the member exists, so that its connection starts out from this trust.
        QSslConfiguration::setDefaultConfiguration(trust);

        CallRelay::Member ana(QStringLiteral("wss://%1:%2/relais").arg(QLatin1String(c.host)).arg(relay.port()),
                              QStringLiteral("Ana"));
        SharedSession& session = *ana.session;
        if (c.joins)
            session.join(QStringLiteral("ABCDEF"));
        else
            session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state().kind == Kind::Failed; }, 30000))
            << session.statusText().toStdString();
        // Exact text, prefix and one reason: the expired row gives "Connexion sécurisée impossible
        // : le certificat du relais a expiré".
        EXPECT_EQ(session.state().message.toStdString(), (refused + QString::fromUtf8(c.reason)).toStdString());
        EXPECT_EQ(session.lastError(), session.state().message);
        EXPECT_FALSE(session.roomCode());
    }
}

} // namespace
