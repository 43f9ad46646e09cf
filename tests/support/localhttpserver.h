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
    };

    LocalHttpServer();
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

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QMap<QString, Response> m_routes;
    int m_requests = 0;
    QList<Request> m_received;
};
