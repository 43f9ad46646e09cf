#include "session/websockettransport.h"

#include <QTimer>
#include <QWebSocket>

namespace lisorel {

namespace {
const QString kClosed = QStringLiteral("Connexion fermée");
// How long a socket closed by its owner may take to finish its closing handshake.
constexpr int kLingerMilliseconds = 5000;
} // namespace

WebSocketTransport::WebSocketTransport(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

WebSocketTransport::~WebSocketTransport()
{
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
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);

    // Queued: the owner hears of an event in a later turn, never inside the
    // socket's own call stack.
    QObject::connect(m_socket.data(), &QWebSocket::connected, this, [this] {
        m_handshake.cancel();
        if (!m_over && onOpen)
            onOpen();
    }, Qt::QueuedConnection);
    QObject::connect(m_socket.data(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (!m_over && onMessage)
            onMessage(text);
    }, Qt::QueuedConnection);
    QObject::connect(m_socket.data(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        finish(reasonFor(error));
    }, Qt::QueuedConnection);
    QObject::connect(m_socket.data(), &QWebSocket::disconnected, this, [this] {
        // A refused connection is reported as a disconnection before its error.
        if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            finish(QStringLiteral("Message reçu trop long"));
        else if (m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError)
            finish(reasonFor(m_socket->error()));
        else
            finish(kClosed);
    }, Qt::QueuedConnection);
    // A server that accepts the connection and never answers would hold it for ever.
    m_handshake = m_scheduler.singleShot(kHandshakeSeconds, [this] {
        QMetaObject::invokeMethod(this, [this] { finish(reasonFor(QAbstractSocket::SocketTimeoutError)); },
                                  Qt::QueuedConnection);
    });
    m_socket->open(url);
}

void WebSocketTransport::send(const QString& text)
{
    if (m_socket)
        m_socket->sendTextMessage(text);
}

void WebSocketTransport::close()
{
    m_over = true;
    m_handshake.cancel();
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    // The socket outlives the transport until the closing handshake is over, so
    // that what was sent just before (a "leave") still reaches the relay.
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLingerMilliseconds, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void WebSocketTransport::finish(const QString& reason)
{
    if (m_over)
        return;
    m_over = true;
    m_handshake.cancel();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (onClose)
        onClose(reason);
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

TransportFactory WebSocketTransport::factory(Scheduler& scheduler)
{
    return [&scheduler] {
        return std::shared_ptr<SessionTransport>(new WebSocketTransport(scheduler),
                                                 [](SessionTransport* t) { static_cast<WebSocketTransport*>(t)->deleteLater(); });
    };
}

} // namespace lisorel
