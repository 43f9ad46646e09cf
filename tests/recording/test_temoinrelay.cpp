// The témoin service client against the relay program itself, on 127.0.0.1.
#include "temoinfixture.h"
#include "temoinuploads.h"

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

// Each test starts the relay itself, as the options differ, and must set `base` before it uploads:
// the helpers send their requests there.
class TemoinRelayTest : public ::testing::Test, public TemoinUploads {
protected:
    // With `finish` false the upload stays open, which the relay treats as a témoin that cannot be
    // looked up yet.
    Made upload(bool finish = true) { return TemoinUploads::upload(movie, finish); }
    TemoinLookup fetch(TemoinApi& client, const QString& id)
    {
        std::optional<TemoinLookup> answer;
        client.fetchInfo(id, &context, [&](TemoinLookup a) { answer = a; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(TemoinLookup{});
    }

    TempFolder folder;
    // Made from `folder`, which therefore has to be declared before it.
    QByteArray movie = liveWebm(folder.file(QStringLiteral("live.webm")));
    TestServices services;
    RelayProcess relay;
    QObject context;
};

} // namespace

TEST_F(TemoinRelayTest, LooksUpProlongsAndDeletesOnTheRelay)
{
    ASSERT_FALSE(relayProgram().isEmpty());
    ASSERT_TRUE(relay.start(0, {}, {QStringLiteral("--data"), folder.file(QStringLiteral("temoins"))}))
        << relay.output().toStdString();
    // The port is asked from the running relay, so the address can be built only after a
    // successful start.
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
    // The relay reads its own clock and some time passes between the upload and `now`, so the 30
    // days are compared with a margin of a minute in both directions.
    EXPECT_LE(std::abs(now.addDays(30).secsTo(*found.info->expiryDate())), 60);

    std::optional<QDateTime> prolonged;
    bool answered = false;
    // With the wrong owner token the callback still comes, but without a date.
    api.prolong(t.id, QStringLiteral("pas-le-bon"), [&](std::optional<QDateTime> d) {
        prolonged = d;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(prolonged);
    // Set back by hand, or the next wait would end at once on the earlier answer.
    answered = false;
    api.prolong(t.id, QString::fromLatin1(t.owner), [&](std::optional<QDateTime> d) {
        prolonged = d;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(prolonged);
    // Counted from the same `now` as above: the new expiry lies 60 days ahead, 30 more than the
    // one read before.
    EXPECT_LE(std::abs(now.addDays(60).secsTo(*prolonged)), 60);

    const Made unfinished = upload(false);
    // To someone looking it up, an unfinished upload is the same as no témoin at all.
    EXPECT_EQ(fetch(api, unfinished.id).failure, TemoinLookup::Failure::Absent);

    std::optional<bool> gone;
    // The wrong token must leave the témoin in place, which the loop below relies on for its first
    // round.
    api.deleteTemoin(t.id, QStringLiteral("pas-le-bon"), std::nullopt, [&](bool g) { gone = g; });
    ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
    EXPECT_FALSE(*gone);
    for (int i = 0; i < 2; ++i) { // the second time it is already gone: deleted too
        // Emptied so that the second round waits for its own answer and not the first one's.
        gone.reset();
        api.deleteTemoin(t.id, QString::fromLatin1(t.owner), std::nullopt, [&](bool g) { gone = g; });
        ASSERT_TRUE(waitUntil([&] { return gone.has_value(); }));
        EXPECT_TRUE(*gone);
    }
    EXPECT_EQ(fetch(api, t.id).failure, TemoinLookup::Failure::Absent);
}

TEST_F(TemoinRelayTest, OverTlsTheCertificateMustBeTrusted)
{
    const QString key = folder.file(QStringLiteral("key.pem"));
    const QString cert = folder.file(QStringLiteral("cert.pem"));
    // A certificate signed by itself, which no system list contains. It names the IP address
    // because the client connects to one and the name is checked too, and the key has no
    // passphrase the relay would have to ask for.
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
    // The connection ends before there is any HTTP status, hence Transport and not Refused.
    EXPECT_EQ(fetch(api, id).failure, TemoinLookup::Failure::Transport) << "an unknown certificate is never accepted";

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    // Adds to a copy of the default list, so the usual authorities stay known.
    trusting.addCaCertificates(QSslCertificate::fromPath(cert));
    // The default applies to the whole process, so it has to be put back at the end for the tests
    // that follow.
    QSslConfiguration::setDefaultConfiguration(trusting);
    QNetworkAccessManager fresh; // no TLS session of the refused attempt
    TemoinApi trusted(services, fresh, base);
    // The id does not exist on this relay, so Absent is the sign of success: TLS went through and
    // the relay itself gave the answer.
    EXPECT_EQ(fetch(trusted, id).failure, TemoinLookup::Failure::Absent);
    QSslConfiguration::setDefaultConfiguration(before);
}

TEST_F(TemoinRelayTest, LargePiecesAndTextsGetThroughUpToTheirCaps)
{
    ASSERT_TRUE(relay.start(0, {}, {QStringLiteral("--data"), folder.file(QStringLiteral("temoins"))}));
    base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(relay.port()));
    QJsonObject fields = details();
    // 300,000 letters in the details, well beyond an ordinary speech, must still be taken with
    // status 201.
    fields["text"] = QString(300'000, QLatin1Char('a'));
    const Reply made = http("POST", "/temoin/", QJsonDocument(fields).toJson());
    ASSERT_EQ(made.status, 201) << "a long read text fits";
    // The id and the owner token come from the relay's reply, and the pieces below need both.
    const Made t{made.json().value("id").toString(), made.json().value("owner").toString().toLatin1()};
    const QByteArray big = movie + QByteArray(3'000'000, 'x');
    const Reply piece = http("POST", "/temoin/" + t.id + "/morceau?offset=0", big, t.owner);
    ASSERT_EQ(piece.status, 200) << piece.body.toStdString();
    // The relay reports how much it holds, which is also the offset at which the next piece
    // starts.
    EXPECT_EQ(piece.json().value("size").toInteger(), big.size());
    // 16 << 20 is 16,777,216 bytes; one more byte is over the cap.
    const QByteArray tooBig((16 << 20) + 1, 'x');
    // The offset is the right one for a next piece, so the size alone can be the reason for the
    // 413.
    EXPECT_EQ(http("POST", QStringLiteral("/temoin/%1/morceau?offset=%2").arg(t.id).arg(big.size()), tooBig, t.owner)
                  .status,
              413);
}
