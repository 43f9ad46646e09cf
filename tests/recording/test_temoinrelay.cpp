// The témoin service client against the relay program itself, on 127.0.0.1.
#include "temoinfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

using namespace lisorel;
using namespace lisorel::test;

namespace {

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A short WebM written the way a browser's recorder writes it (sizes unknown,
// no Duration), made with ffmpeg.
QByteArray liveWebm(const TempFolder& folder)
{
    const QString file = folder.file(QStringLiteral("live.webm"));
    EXPECT_TRUE(runs(QStringLiteral("ffmpeg"), QString("-hide_banner -loglevel error -y -f lavfi -i "
                                                       "testsrc=d=2:s=160x120:r=10 -f lavfi -i sine=d=2 -c:v libvpx "
                                                       "-c:a libopus -live 1 -f webm")
                                                   .split(' ')
                                               << file));
    return readFile(file);
}

class TemoinRelayTest : public ::testing::Test {
protected:
    struct Reply {
        int status = 0;
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    Reply http(const QByteArray& verb, const QString& path, const QByteArray& body = {},
               const QByteArray& owner = {})
    {
        QNetworkRequest request(QUrl(base.toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        if (!owner.isEmpty())
            request.setRawHeader("X-Temoin-Owner", owner);
        QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return r;
    }
    struct Made {
        QString id;
        QByteArray owner;
    };
    // A témoin uploaded as the call page does: created, sent in two pieces, finished.
    Made upload(bool finish = true)
    {
        const QJsonObject fields{{"title", "Mon discours"}, {"person", "Zoé"}, {"others", QJsonArray{"Léo"}},
                                 {"text", "Bonjour à tous"}, {"startedAt", 1'760'000'000'000.0}};
        const Reply made = http("POST", "/temoin/", QJsonDocument(fields).toJson());
        EXPECT_EQ(made.status, 201) << made.body.toStdString();
        const Made t{made.json().value("id").toString(), made.json().value("owner").toString().toLatin1()};
        const qsizetype half = movie.size() / 2;
        EXPECT_EQ(http("POST", "/temoin/" + t.id + "/morceau?offset=0", movie.left(half), t.owner).status, 200);
        EXPECT_EQ(http("POST", QStringLiteral("/temoin/%1/morceau?offset=%2").arg(t.id).arg(half), movie.mid(half),
                       t.owner)
                      .status,
                  200);
        if (finish) {
            EXPECT_EQ(http("POST", "/temoin/" + t.id + "/fin", R"({"duration":2,"track":[[0,0]]})", t.owner).status,
                      200);
        }
        return t;
    }
    TemoinLookup fetch(TemoinApi& client, const QString& id)
    {
        std::optional<TemoinLookup> answer;
        client.fetchInfo(id, &context, [&](TemoinLookup a) { answer = a; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(TemoinLookup{});
    }

    TempFolder folder;
    QByteArray movie = liveWebm(folder);
    TestServices services;
    QNetworkAccessManager network;
    RelayProcess relay;
    QUrl base;
    QObject context;
};

} // namespace

TEST_F(TemoinRelayTest, LooksUpProlongsAndDeletesOnTheRelay)
{
    ASSERT_FALSE(relayProgram().isEmpty());
    ASSERT_TRUE(relay.start(0, {}, {QStringLiteral("--data"), folder.file(QStringLiteral("temoins"))}))
        << relay.output().toStdString();
    base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(relay.port()));
    TemoinApi api(services, network, base);

    const Made t = upload();
    const TemoinLookup found = fetch(api, t.id);
    ASSERT_TRUE(found.info) << int(found.failure);
    EXPECT_EQ(found.info->title, QStringLiteral("Mon discours"));
    EXPECT_EQ(found.info->person, QStringLiteral("Zoé"));
    EXPECT_EQ(found.info->others, QStringList{"Léo"});
    EXPECT_EQ(found.info->startDate(), QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC));
    EXPECT_EQ(found.info->duration, 2.0);
    ASSERT_TRUE(found.info->expiryDate());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_LE(std::abs(now.addDays(30).secsTo(*found.info->expiryDate())), 60);

    std::optional<QDateTime> prolonged;
    bool answered = false;
    api.prolong(t.id, QStringLiteral("pas-le-bon"), [&](std::optional<QDateTime> d) {
        prolonged = d;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(prolonged);
    answered = false;
    api.prolong(t.id, QString::fromLatin1(t.owner), [&](std::optional<QDateTime> d) {
        prolonged = d;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(prolonged);
    EXPECT_LE(std::abs(now.addDays(60).secsTo(*prolonged)), 60);

    const Made unfinished = upload(false);
    EXPECT_EQ(fetch(api, unfinished.id).failure, TemoinLookup::Failure::Absent);

    std::optional<bool> gone;
    api.deleteTemoin(t.id, QStringLiteral("pas-le-bon"), [&](bool g) { gone = g; });
    ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
    EXPECT_FALSE(*gone);
    for (int i = 0; i < 2; ++i) { // the second time it is already gone: deleted too
        gone.reset();
        api.deleteTemoin(t.id, QString::fromLatin1(t.owner), [&](bool g) { gone = g; });
        ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
        EXPECT_TRUE(*gone);
    }
    EXPECT_EQ(fetch(api, t.id).failure, TemoinLookup::Failure::Absent);
}

TEST_F(TemoinRelayTest, OverTlsTheCertificateMustBeTrusted)
{
    const QString key = folder.file(QStringLiteral("key.pem"));
    const QString cert = folder.file(QStringLiteral("cert.pem"));
    ASSERT_TRUE(runs(QStringLiteral("openssl"),
                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                      "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}));
    ASSERT_TRUE(relay.start(0, {},
                            {QStringLiteral("--data"), folder.file(QStringLiteral("temoins")),
                             QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}))
        << relay.output().toStdString();
    base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(relay.port()));
    TemoinApi api(services, network, base);
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(fetch(api, id).failure, TemoinLookup::Failure::Transport) << "an unknown certificate is never accepted";

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
    QNetworkAccessManager fresh; // no TLS session of the refused attempt
    TemoinApi trusted(services, fresh, base);
    EXPECT_EQ(fetch(trusted, id).failure, TemoinLookup::Failure::Absent);
    QSslConfiguration::setDefaultConfiguration(before);
}
