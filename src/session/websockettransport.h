#pragma once

#include "base/scheduler.h"
#include "session/sessiontransport.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>

#include <optional>

class QWebSocket;

namespace lisorel {

// The transport on a QWebSocket. Every signal comes in a later turn of the main
// loop than the socket event behind it; once the connection is over (closed by
// the owner, by the peer or by an error) nothing more is delivered. A server
// that does not complete the handshake in time ends the connection too.
class WebSocketTransport final : public SessionTransport {
    Q_OBJECT
public:
    // The largest message or frame accepted; a bigger one ends the connection.
    static constexpr qint64 kMaxIncomingBytes = 2'097'152;
    // From `connect` to the end of the WebSocket handshake, at most.
    static constexpr double kHandshakeSeconds = 15;
    // Text frames taken within a second; a relay sending more ends the
    // connection, which the owner then makes again: frames waiting to be
    // handled never pile up.
    static constexpr int kMaxFramesPerSecond = 1000;

    // `scheduler` times the handshake.
    explicit WebSocketTransport(Scheduler& scheduler, QObject* parent = nullptr);
    ~WebSocketTransport() override;

    void connect(const QUrl& url) override;
    void send(const QString& text) override;
    void close() override;

    bool isOver() const { return m_over; }
    // A secure connection that failed: retrying would fail the same way.
    bool failedForGood() const override { return m_failedForGood; }

    // Makes transports that are deleted with deleteLater once the session lets
    // them go, so that none is destroyed inside one of its own signals.
    static TransportFactory factory(Scheduler& scheduler);

    // The short French reason given for a socket error.
    static QString reasonFor(QAbstractSocket::SocketError error);
    // Why the relay's certificate was refused, in French.
    static QString reasonFor(const QList<QSslError>& errors);

private:
    void finish(const QString& reason);
    void fail(QAbstractSocket::SocketError error);

    Scheduler& m_scheduler;
    QPointer<QWebSocket> m_socket;
    Timer m_handshake;
    Timer m_frameWindow;
    int m_framesInWindow = 0;
    bool m_flooded = false;
    bool m_over = false;
    bool m_failedForGood = false;
    // The certificate's problems, heard before the socket reports its error.
    std::optional<QString> m_certificateProblem;
};

} // namespace lisorel
