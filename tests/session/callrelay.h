#pragma once

// The real relay serving the call page, over TLS with a certificate of the
// test's own, or over plain ws and http on loopback as the README starts it;
// and members, each a session with its own settings on real time.
#include "httpspages.h"
#include "relaydriver.h"

#include "base/defaults.h"
#include "base/services.h"
#include "session/sharedsession.h"

#include <QUrl>

#include <memory>

namespace lisorel::test {

// A session on real time over a real WebSocket, with these settings.
std::unique_ptr<SharedSession> realTimeSession(Defaults& defaults, const QString& myID);

class CallRelay {
public:
    enum class Transport { Tls, Plain };
    // Starts the relay (with any `more` options) and, over TLS, trusts its
    // certificate for this process's connections.
    explicit CallRelay(const QStringList& more = {}, Transport transport = Transport::Tls);
    bool isRunning() const { return m_running; }
    // A crash of the relay, then the same program on the same port and folders.
    void kill();
    bool startAgain();
    QString relayURL() const;
    QUrl pageURL() const;

    // One member of a room: its own settings, a session on real time.
    struct Member {
        explicit Member(const CallRelay& relay, const QString& name) : Member(relay.relayURL(), name) {}
        // A member of the relay at that address.
        Member(const QString& relayURL, const QString& name);
        Services services();
        MemoryDefaults defaults;
        std::unique_ptr<SharedSession> session;
    };
    std::unique_ptr<Member> member(const QString& name) const { return std::make_unique<Member>(*this, name); }
    // `creator` makes a room, the others join it; true once everyone sees everyone.
    static bool meet(Member& creator, const QList<Member*>& others);

private:
    Transport m_transport;
    QStringList m_options;
    TestCertificate m_certificate;
    RelayProcess m_relay;
    bool m_running = false;
};

} // namespace lisorel::test
