#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

// A tiny HTTP/1.1 server on 127.0.0.1: each path answers a fixed status and body,
// or never answers; the requests it read are kept.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        Response(int status = 200, QByteArray body = {}, QByteArray location = {}, bool hang = false)
            : status(status), body(std::move(body)), location(std::move(location)), hang(hang)
        {
        }
        int status = 200;
        QByteArray body;
        QByteArray location; // for redirects
        bool hang = false;   // read the request, never answer
        // How the body goes out after the headers: whole; without end, as fast
        // as the client reads (up to kEndlessCap, then the server hangs up); or
        // one byte of `body` every `trickleMs` milliseconds.
        enum class Flow { Whole, Endless, Trickle };
        Flow flow = Flow::Whole;
        int trickleMs = 20;
    };
    static constexpr qint64 kEndlessCap = 256 * 1024 * 1024;

    LocalHttpServer();
    ~LocalHttpServer() override;
    QUrl url(const QString& path) const;
    void route(const QString& path, Response response) { m_routes[path] = std::move(response); }
    int requestCount() const { return m_requests; }

    struct Request {
        QByteArray method;
        QString path;
        QByteArray headers;
        QByteArray body;
    };
    const QList<Request>& requests() const { return m_received; }
    // Body bytes written so far by the endless and trickling routes.
    qint64 streamedBytes() const { return m_streamed; }
    // Connections the client closed while an endless or trickling body was going out.
    int hangUps() const { return m_hangUps; }

private:
    void answer(QTcpSocket* socket);
    void stream(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    QMap<QString, Response> m_routes;
    int m_requests = 0;
    QList<Request> m_received;
    qint64 m_streamed = 0;
    int m_hangUps = 0;
};
