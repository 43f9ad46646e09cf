#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

namespace lisorel::test {

// A certificate and its key for 127.0.0.1, made with the openssl program:
// valid for two days from now, or one that expired long ago.
struct TestCertificate {
    enum class Validity { Current, Expired };
    explicit TestCertificate(Validity validity = Validity::Current);
    QString certificateFile() const { return dir.filePath(QStringLiteral("cert.pem")); }
    QString keyFile() const { return dir.filePath(QStringLiteral("key.pem")); }
    bool made = false;
    QTemporaryDir dir;
};

// A tiny HTTPS server on 127.0.0.1 with a certificate of its own: each path
// answers a fixed body; everything else is 404.
class HttpsPages : public QObject {
    Q_OBJECT
public:
    HttpsPages();
    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path) const;
    void add(const QString& path, const QByteArray& contentType, const QByteArray& body,
             const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    // A path whose request is read and never answered.
    void hang(const QString& path) { m_hanging.insert(path); }
    // The paths asked for, in order.
    const QStringList& requested() const { return m_requested; }

private:
    void answer(QSslSocket* socket);

    struct Page {
        QByteArray contentType;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    TestCertificate m_certificate;
    QSslServer m_server;
    QMap<QString, Page> m_pages;
    QSet<QString> m_hanging;
    QStringList m_requested;
};

} // namespace lisorel::test
