/*
 * Runs one relay connection over a QWebSocket and turns what happens to it into the signals
 * opened, messageReceived and closed. connect() builds the socket, wires its events and starts two
 * timers, one for the handshake and one for counting frames. Failures and endings from the other
 * side go through finish(), directly or by way of fail(), which first decides whether a retry
 * makes sense. close() is the owner's own way out and emits nothing. Both ways set m_over, which
 * the queued handlers test because an event already posted still arrives after the socket is
 * disconnected.
 */
#include "session/websockettransport.h"

#include <QStringList>
#include <QTimer>
#include <QWebSocket>


namespace lisorel {

namespace {
const QString kClosed = QStringLiteral("Connexion fermée");
// How long a socket closed by its owner may take to finish its closing handshake.
constexpr int kLingerMilliseconds = 5000;
} // namespace

WebSocketTransport::WebSocketTransport(Scheduler& scheduler, QObject* parent)
    : SessionTransport(parent), m_scheduler(scheduler)
{
}

WebSocketTransport::~WebSocketTransport()
{
    // Set before the socket is touched. After close() the pointer is null, so a socket still
    // finishing its closing handshake is left to end by itself.
    m_over = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void WebSocketTransport::connect(const QUrl& url)
{
    if (m_socket)
        return; // one connection per transport
    // A child of the transport, so it is destroyed with it unless close() has released it first.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);

    // Queued: the owner hears of an event in a later turn, never inside the
    // socket's own call stack.
    QObject::connect(m_socket.data(), &QWebSocket::connected, this, [this] {
        // The handshake is complete, so its time limit must no longer end the connection.
        m_handshake.cancel();
        if (!m_over)
            emit opened();
    }, Qt::QueuedConnection);
    // Counted as the socket reads them; each is handed over in a later turn.
    QObject::connect(m_socket.data(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (m_over || m_flooded)
            return;
        // With a limit of 1000, frames 1 to 1000 of a window are passed on and the 1001st ends the
        // connection. m_flooded drops the frames read between this moment and the queued finish();
        // those queued earlier are still delivered, as they stand before it in the event queue.
        if (++m_framesInWindow > kMaxFramesPerSecond) {
            m_flooded = true;
            // Queued because finish() aborts the socket, which is here in the middle of emitting
            // its own signal.
            QMetaObject::invokeMethod(
                this, [this] { finish(QStringLiteral("Le relais envoie trop de messages")); }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                // Tested again at delivery: the connection may have ended while the text waited in
                // the queue.
                if (!m_over)
                    emit messageReceived(text);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(m_socket.data(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        fail(error);
    }, Qt::QueuedConnection);
    // Heard at once: the error that follows, queued, then tells why.
    QObject::connect(m_socket.data(), &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        if (!errors.isEmpty())
            m_certificateProblem = reasonFor(errors);
    });
    // Chooses the reason from the most precise to the least: a message over the size limit, then a
    // socket or certificate error, then a plain closing. UnknownSocketError is what the socket
    // holds when no error has occurred. If close() ran while this call was queued, m_socket is
    // null and finish() returns at once.
    QObject::connect(m_socket.data(), &QWebSocket::disconnected, this, [this] {
        // A refused connection is reported as a disconnection before its error.
        if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            finish(QStringLiteral("Message reçu trop long"));
        else if (m_socket && (m_socket->error() != QAbstractSocket::UnknownSocketError || m_certificateProblem))
            fail(m_socket->error());
        else
            finish(kClosed);
    }, Qt::QueuedConnection);
    // A server that accepts the connection and never answers would hold it for ever.
    m_handshake = m_scheduler.singleShot(kHandshakeSeconds, [this] {
        QMetaObject::invokeMethod(this, [this] { finish(reasonFor(QAbstractSocket::SocketTimeoutError)); },
                                  Qt::QueuedConnection);
    });
    // Windows follow one another from the timer's start; they do not slide with each frame. The
    // count therefore falls to 0 at each tick, whatever came just before.
    m_frameWindow = m_scheduler.repeating(1, [this] { m_framesInWindow = 0; });
    // Opened last, once the handlers and both timers are in place, so that no event is missed.
    m_socket->open(url);
}

void WebSocketTransport::send(const QString& text)
{
    if (m_socket)
        m_socket->sendTextMessage(text);
}

void WebSocketTransport::close()
{
    // Keeps the messages still queued from being delivered, and makes finish() return early: the
    // owner who closes gets no closed signal.
    m_over = true;
    m_handshake.cancel();
    m_frameWindow.cancel();
    if (!m_socket)
        return;
    // The member is cleared so that send(), a second close() and the destructor leave this socket
    // alone; from here on it owns its own end.
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    // Comes before the closing, otherwise the socket's disconnected signal would still call back
    // into the transport.
    socket->disconnect(this);
    // The socket outlives the transport until the closing handshake is over, so
    // that what was sent just before (a "leave") still reaches the relay.
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The fallback for a peer that never answers the closing. The socket is the timer's context,
    // so nothing fires if it was deleted before the 5 seconds are up.
    QTimer::singleShot(kLingerMilliseconds, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

// Settles m_failedForGood before finish() emits closed, so that a slot on that signal can already
// ask failedForGood().
void WebSocketTransport::fail(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        m_failedForGood = true;
        break;
    default:
        // Any other error is final when a certificate problem was noted earlier; a refused
        // connection without one stays worth retrying.
        m_failedForGood = m_certificateProblem.has_value();
        break;
    }
    // The certificate's text, being more precise, wins over the general reason for the error.
    finish(m_certificateProblem.value_or(reasonFor(error)));
}

void WebSocketTransport::finish(const QString& reason)
{
    // The first reason given is the one kept. An error and the disconnection that goes with it
    // both lead here, and closed must be emitted once at most.
    if (m_over)
        return;
    m_over = true;
    m_handshake.cancel();
    m_frameWindow.cancel();
    if (m_socket) {
        // Abort can itself emit disconnected, so the link is cut first.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit closed(reason);
}

QString WebSocketTransport::reasonFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connexion refusée par le serveur");
    case QAbstractSocket::RemoteHostClosedError:
        return kClosed;
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Serveur introuvable");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Le serveur ne répond pas");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("Connexion sécurisée impossible");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Réseau indisponible");
    case QAbstractSocket::DatagramTooLargeError:
        return QStringLiteral("Message reçu trop long");
    default:
        return QStringLiteral("Connexion perdue");
    }
}

QString WebSocketTransport::reasonFor(const QList<QSslError>& errors)
{
    // Each problem once, in this order, whatever order the errors came in.
    enum Problem { Expired, NotYet, OtherName, Untrusted, Revoked, Refused, Count };
    static const QString texts[Count] = {
        QStringLiteral("le certificat du relais a expiré"),
        QStringLiteral("le certificat du relais n'est pas encore valable (vérifie la date et l'heure de cet ordinateur)"),
        QStringLiteral("le certificat du relais est fait pour un autre nom que son adresse"),
        QStringLiteral("cet ordinateur ne reconnaît pas le certificat du relais (auto-signé, ou d'une autorité "
                       "qu'il ne connaît pas)"),
        QStringLiteral("le certificat du relais a été révoqué"),
        QStringLiteral("le certificat du relais est refusé"),
    };
    bool found[Count] = {};
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::CertificateExpired:
            // Several errors can set the same flag, which is how repeated problems come out as one
            // reason.
            found[Expired] = true;
            break;
        case QSslError::CertificateNotYetValid:
            found[NotYet] = true;
            break;
        case QSslError::HostNameMismatch:
            found[OtherName] = true;
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            found[Untrusted] = true;
            break;
        case QSslError::CertificateRevoked:
            found[Revoked] = true;
            break;
        default:
            found[Refused] = true;
            break;
        }
    }
    // A certificate out of its dates is not taken as an authority either: the
    // dates are what to mend.
    if (found[Expired] || found[NotYet])
        found[Untrusted] = false;
    QStringList reasons;
    // Refused is last in the enum, so the other reasons are known when it is reached, and it is
    // added only if there are none. A wrong name plus an unlisted error gives the wrong name
    // alone; expired plus self-signed gives the expiry alone.
    for (int i = 0; i < Count; ++i) {
        if (found[i] && !(i == Refused && !reasons.isEmpty()))
            reasons.append(texts[i]);
    }
    // Reached when the list of errors is empty.
    if (reasons.isEmpty())
        reasons.append(texts[Refused]);
    return QStringLiteral("Connexion sécurisée impossible : ") + reasons.join(QStringLiteral(" ; "));
}

TransportFactory WebSocketTransport::factory(Scheduler& scheduler)
{
    // The lambda holds a reference: the scheduler must outlive the factory and the transports it
    // makes.
    return [&scheduler] {
        // Made without a parent, so the shared pointer alone decides when it goes.
        return std::shared_ptr<SessionTransport>(new WebSocketTransport(scheduler),
                                                 [](SessionTransport* t) { static_cast<WebSocketTransport*>(t)->deleteLater(); });
    };
}

} // namespace lisorel
