/*
 * Runs a relay process for call tests and builds sessions that talk to it over loopback. The
 * constructor starts the relay, and isRunning tells whether that worked, so a test has to ask
 * before using the addresses. Members then get a session pointed at the relay, and meet brings
 * them into one room. The options of the first start are kept so that a killed relay can come back
 * unchanged.
 */
#include "callrelay.h"

#include "base/clock.h"
#include "base/qtscheduler.h"
#include "session/callconsent.h"
#include "session/websockettransport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUuid>

namespace lisorel::test {

CallRelay::CallRelay(const QStringList& more, Transport transport) : m_transport(transport)
{
    // Leaves m_running false when no relay program is found; the same holds below when the
    // certificate could not be made.
    if (relayProgram().isEmpty())
        return;
    if (m_transport == Transport::Plain) {
        m_options = more;
        // Port 0 lets the system choose; the port really taken is read back from m_relay when an
        // address is built.
        m_running = m_relay.start(0, {}, m_options);
        return;
    }
    if (!m_certificate.made)
        return;
    m_options = QStringList{QStringLiteral("--tls-cert"), m_certificate.certificateFile(), QStringLiteral("--tls-key"),
                            m_certificate.keyFile()}
        + more;
    m_running = m_relay.start(0, {}, m_options);
    // The default configuration belongs to the whole process and is taken up by sockets created
    // later, so a connection has to be made after this constructor to accept the relay's
    // certificate. It stays in place after this object is gone.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(m_certificate.certificateFile());
    QSslConfiguration::setDefaultConfiguration(trusted);
}

void CallRelay::kill()
{
    m_relay.kill();
    m_running = false;
}

bool CallRelay::startAgain()
{
    // The relay still knows its port after a kill. The addresses handed out earlier stay valid
    // only if the same port is taken again, and start fails on any other.
    m_running = m_relay.start(m_relay.port(), {}, m_options);
    return m_running;
}

QString CallRelay::relayURL() const
{
    return QStringLiteral("%1://127.0.0.1:%2/relais")
        .arg(m_transport == Transport::Tls ? "wss" : "ws")
        .arg(m_relay.port());
}

QUrl CallRelay::pageURL() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/appel-mac.html")
                    .arg(m_transport == Transport::Tls ? "https" : "http")
                    .arg(m_relay.port()));
}

std::unique_ptr<SharedSession> realTimeSession(Defaults& defaults, const QString& myID)
{
    return std::make_unique<SharedSession>(Services{SystemClock::shared(), QtScheduler::shared(), defaults}, myID,
                                           WebSocketTransport::factory(QtScheduler::shared()));
}

CallRelay::Member::Member(const QString& relayURL, const QString& name)
{
    // The address and name go into the settings before the session is created on them. The random
    // identity in the next step keeps members apart even when they share a name.
    defaults.setValue(QStringLiteral("session.serverURL"), relayURL);
    defaults.setValue(QStringLiteral("session.name"), name);
    session = realTimeSession(defaults, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Members are in calls: each has said yes to its relay's page using the camera.
    CallCaptureConsent(defaults).setAnswer(session->callPageURL(), true);
}

Services CallRelay::Member::services() { return Services{SystemClock::shared(), QtScheduler::shared(), defaults}; }

bool CallRelay::meet(Member& creator, const QList<Member*>& others)
{
    creator.session->connect();
    // The others can join only with the code, which exists once the creator's session has its
    // room.
    if (!waitUntil([&] { return creator.session->roomCode().has_value(); }))
        return false;
    for (Member* other : others)
        other->session->join(*creator.session->roomCode());
    const qsizetype everyone = others.size() + 1;
    // Sessions learn of each other at different moments, so each one's own list must reach the
    // full size. With a creator and two others, three lists of three are awaited.
    return waitUntil([&] {
        if (creator.session->members().size() != everyone)
            return false;
        for (Member* other : others) {
            if (other->session->state().kind != SharedSession::State::Kind::Connected
                || other->session->members().size() != everyone)
                return false;
        }
        return true;
    });
}

} // namespace lisorel::test
