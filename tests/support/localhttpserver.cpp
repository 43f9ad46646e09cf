/*
 * Serves canned replies to whatever connects, driven wholly by socket signals, so a test has to
 * run its event loop for anything to be answered. What is known of a connection lives in the
 * socket's own properties: the bytes read so far and whether it was answered. answer() runs at
 * each arrival of bytes and goes no further until a full request is in, then records it and looks
 * up its path. A whole reply is written at once, while stream() leaves handlers on the socket that
 * send the body after it has returned.
 */
#include "support/localhttpserver.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so take them until none is left.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // The destructor looks for sockets among this object's direct children; by default
            // they would belong to m_server.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

LocalHttpServer::~LocalHttpServer()
{
    // The connections go first, while what their handlers use is still there.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        // Deleting an open socket can emit disconnected, which stream()'s handler would count as a
        // hang-up.
        socket->disconnect();
        delete socket;
    }
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray headers = request.left(headerEnd);
    qsizetype bodyLength = 0;
    // Splitting at '\n' leaves a '\r' that trimmed() removes: "Content-Length: 5\r" gives 5.
    // Without the header the length stays 0.
    for (const QByteArray& header : headers.split('\n')) {
        if (header.toLower().startsWith("content-length:"))
            bodyLength = header.mid(15).trimmed().toLongLong();
    }
    if (request.size() < headerEnd + 4 + bodyLength)
        return;
    // Bytes arriving after the answer call this again; one connection gets one reply and counts
    // once.
    if (socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    ++m_requests;
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    m_received.append(Request{line.value(0), path, headers, request.mid(headerEnd + 4, bodyLength)});
    // The path is matched exactly as sent, query included: "/a?x=1" does not find a route for
    // "/a".
    const Response response = m_routes.value(path, Response{404, "not found", {}, false});
    if (response.hang)
        return;
    if (response.flow != Response::Flow::Whole) {
        stream(socket, response);
        return;
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    reply += "Content-Type: application/json\r\nConnection: close\r\n";
    if (!response.location.isEmpty())
        reply += "Location: " + response.location + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
    socket->write(reply);
    // Closes only after the queued reply has been written out.
    socket->disconnectFromHost();
}

void LocalHttpServer::stream(QTcpSocket* socket, const Response& response)
{
    const bool endless = response.flow == Response::Flow::Endless;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Type: application/json\r\nConnection: close\r\n";
    if (!endless)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    socket->write(head + "\r\n");

    auto done = std::make_shared<bool>(false);
    // The handlers outlive this call, so they share `done` through a pointer. It is set before the
    // server closes by itself, which leaves only the other closings to count.
    connect(socket, &QTcpSocket::disconnected, this, [this, done] {
        if (!*done)
            ++m_hangUps;
        *done = true;
    });
    if (endless) {
        // A new chunk each time the last one left, so the pace is the client's.
        const QByteArray chunk(64 * 1024, ' ');
        const auto more = [this, socket, done, chunk] {
            if (*done || socket->bytesToWrite() > 0)
                return;
            // m_streamed adds up over all connections, so they share the cap: 4096 chunks of 64
            // KiB.
            if (m_streamed >= kEndlessCap) {
                *done = true;
                socket->disconnectFromHost();
                return;
            }
            m_streamed += chunk.size();
            socket->write(chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    auto* timer = new QTimer(socket);
    // The body is copied because `response` is a local of answer(), gone before the first tick. A
    // body "ab" takes three ticks: two bytes, then the close.
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, done, body = response.body, sent = qsizetype(0)]() mutable {
        if (*done)
            return timer->stop();
        if (sent == body.size()) {
            *done = true;
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(sent++, 1));
        ++m_streamed;
    });
    timer->start(response.trickleMs);
}
