#include "httpspages.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace lisorel::test {

TestCertificate::TestCertificate(Validity validity)
{
    // True only for a program that started, ended by itself within 30 seconds and returned 0. A
    // missing openssl therefore comes out as false, not as a crash.
    const auto run = [](const QStringList& arguments, const QString& folder = {}) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    };
    // Clients check an IP address against the subject alternative name, so the common name alone
    // would not be enough for 127.0.0.1.
    const QStringList name{"-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"};
    if (validity == Validity::Current) {
        // -nodes leaves the key without a passphrase, which nobody could type in here.
        made = run(QStringList{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", keyFile(),
                               "-out", certificateFile()}
                   + name);
    } else {
        // Only the signing of a certificate authority takes dates in the past.
        QFile config(dir.filePath(QStringLiteral("ca.cnf")));
        // The ca command keeps a record of what it has signed: an index, which may start empty but
        // must exist, and the next serial number. The files live in the temporary folder and go
        // away with it.
        QFile index(dir.filePath(QStringLiteral("index.txt")));
        QFile serial(dir.filePath(QStringLiteral("serial")));
        made = config.open(QIODevice::WriteOnly)
               && config.write("[ca]\ndefault_ca = self\n[self]\ndatabase = index.txt\nserial = serial\n"
                               "new_certs_dir = .\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                               "[any]\ncommonName = supplied\n")
                      > 0
               && index.open(QIODevice::WriteOnly) && serial.open(QIODevice::WriteOnly) && serial.write("01\n") > 0;
        // Closing writes out what is still buffered; openssl, a separate process, would otherwise
        // read incomplete files.
        config.close();
        index.close();
        serial.close();
        // First a key and a request, then the request signed with that same key. The second call
        // runs inside the folder because the configuration and the request are named by relative
        // paths. copy_extensions carries the alternative name from the request into the
        // certificate, which would lack it otherwise.
        made = made
               && run(QStringList{"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile(), "-out",
                                  dir.filePath(QStringLiteral("request.csr"))}
                      + name)
               && run({"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", keyFile(), "-in", "request.csr",
                       "-out", certificateFile(), "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                       "-notext"},
                      dir.path());
    }
    made = made && QFile::exists(certificateFile());
}

HttpsPages::HttpsPages()
{
    QFile certificate(m_certificate.certificateFile());
    QFile key(m_certificate.keyFile());
    // Returning here leaves the server not listening.
    if (!m_certificate.made || !certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
    // The server asks its clients for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        // The cast holds because a QSslServer hands out QSslSocket objects.
        while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
            socket->setParent(this);
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsPages::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void HttpsPages::add(const QString& path, const QByteArray& contentType, const QByteArray& body,
                     const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    m_pages.insert(path, Page{contentType, body, headers});
}

void HttpsPages::answer(QSslSocket* socket)
{
    // A request may arrive in pieces, each with its own readyRead. What has come so far is kept on
    // the socket itself, so connections do not mix.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Keeps what follows the blank line and drops the headers just handled, so a later readyRead
    // does not answer them again.
    socket->setProperty("request", request.mid(end + 4));
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    // The query is cut off: GET /a?b=c HTTP/1.1 asks for the page added as /a. A request line
    // without a second word gives an empty path.
    const QString path = line.size() >= 2 ? QString::fromUtf8(line[1]).section(QLatin1Char('?'), 0, 0) : QString();
    // Recorded before the lookup, so hanging and unknown paths show up in requested() too.
    m_requested.append(path);
    if (m_hanging.contains(path))
        return;
    const auto page = m_pages.constFind(path);
    QByteArray response;
    if (page == m_pages.constEnd()) {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        response = "HTTP/1.1 200 OK\r\nContent-Type: " + page->contentType
                   + "\r\nContent-Length: " + QByteArray::number(page->body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : page->headers)
            response += name + ": " + value + "\r\n";
        response += "\r\n" + page->body;
    }
    socket->write(response);
    // The socket closes once the response has been written out, which matches the Connection:
    // close header.
    socket->disconnectFromHost();
}

} // namespace lisorel::test
