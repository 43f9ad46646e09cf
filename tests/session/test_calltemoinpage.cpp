// The témoin filmed by the relay's own call page: two members in a call, the
// camera and microphone faked by the web engine, the movie sent to the relay's
// témoin service while it is recorded, then checked as a player would.
#include "callrelay.h"
#include "webenginetest.h"

#include "recording/temoinuploads.h"
#include "session/callbridge.h"
#include "session/sessionmessage.h"
#include "session/ui/callview.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// What ffprobe reads of a movie: its streams' codecs and its length.
struct Probe {
    QStringList codecs;
    double duration = 0;
};
Probe probe(const QString& file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name:format=duration",
                                              "-of", "json", file});
    ffprobe.waitForFinished(60000);
    const QJsonObject out = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe p;
    for (const QJsonValue& stream : out.value("streams").toArray())
        p.codecs.append(stream.toObject().value("codec_name").toString());
    p.duration = out.value("format").toObject().value("duration").toString().toDouble();
    return p;
}

struct Member {
    std::unique_ptr<CallRelay::Member> member;
    std::unique_ptr<CallView> view;
    QStringList statuses;
    std::optional<QString> temoin, owner;
};

} // namespace

class CallTemoinPage : public ::testing::Test, public TemoinUploads {
protected:
    CallTemoinPage() { useTestWebEngine(); }

    void start(const QStringList& options)
    {
        relay = std::make_unique<CallRelay>(QStringList{"--data", data.filePath("temoins")} + options);
        base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(relay->pageURL().port()));
    }
    std::unique_ptr<Member> member(const QString& name)
    {
        auto m = std::make_unique<Member>();
        m->member = relay->member(name);
        SharedSession& session = *m->member->session;
        Member* raw = m.get();
        QObject::connect(&session, &SharedSession::temoinStatusChanged, &session, [raw, &session] {
            raw->statuses.append(session.temoinStatus().value_or(QString()));
        });
        QObject::connect(&session, &SharedSession::temoinAvailable, &session,
                         [raw](const QString& id, const std::optional<QString>& owner, const std::optional<QDateTime>&,
                               const QString&) {
                             raw->temoin = id;
                             raw->owner = owner;
                         });
        return m;
    }
    void enterCall(const QList<Member*>& members)
    {
        for (Member* m : members) {
            m->view = std::make_unique<CallView>(m->member->services(), *m->member->session, relay->pageURL());
            m->view->resize(400, 300);
            m->view->show();
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                return std::all_of(members.begin(), members.end(), [](Member* m) {
                    return m->view->bridge().isReady() && m->member->session->inCall();
                });
            },
            30000));
    }

    QTemporaryDir data;
    QTemporaryDir folder;
    std::unique_ptr<CallRelay> relay;
};

TEST_F(CallTemoinPage, TheCallIsFilmedAsAWebmWithItsSoundLengthAndTrack)
{
    start({});
    if (!relay->isRunning())
        GTEST_SKIP() << "the relay program is not built, or openssl is missing";
    auto ana = member("Ana");
    auto bob = member("Bob");
    ASSERT_TRUE(CallRelay::meet(*ana->member, {bob->member.get()}));
    enterCall({ana.get(), bob.get()});
    ASSERT_TRUE(waitUntil(
        [&] { return connectedCallPeers(ana->view->page()) == 1 && connectedCallPeers(bob->view->page()) == 1; },
        30000));

    qint64 word = 0;
    SharedSession& session = *ana->member->session;
    ASSERT_TRUE(session.startTemoin("Discours", "Ana", "Bonjour à tous et bienvenue", [&] { return word; }));
    waitUntil([] { return false; }, 1500);
    word = 3;
    waitUntil([] { return false; }, 2000);
    session.stopTemoin();
    ASSERT_TRUE(waitUntil([&] { return ana->temoin.has_value(); }, 60000)) << ana->statuses.join(" | ").toStdString();
    ASSERT_TRUE(isValidTemoinToken(*ana->temoin));
    ASSERT_TRUE(ana->owner && ana->owner->size() == 64);
    const qsizetype sending = ana->statuses.indexOf(QStringLiteral("Témoin : fin de l'envoi…"));
    ASSERT_GE(sending, 0) << ana->statuses.join(" | ").toStdString();
    EXPECT_GT(ana->statuses.size(), sending + 1) << "the témoin is told as sent after its sending";
    EXPECT_TRUE(waitUntil([&] { return bob->temoin == ana->temoin; })) << "the others get the link";

    const Reply movie = http("GET", "/temoin/" + *ana->temoin + "/video");
    ASSERT_EQ(movie.status, 200);
    const QString file = folder.filePath("temoin.webm");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(movie.body);
    out.close();
    const Probe p = probe(file);
    EXPECT_TRUE(p.codecs.contains("vp8") || p.codecs.contains("vp9")) << p.codecs.join(",").toStdString();
    EXPECT_TRUE(p.codecs.contains("opus")) << p.codecs.join(",").toStdString();
    EXPECT_NEAR(p.duration, 3.5, 1.0);

    const QJsonObject track = http("GET", "/temoin/" + *ana->temoin + "/piste").json();
    EXPECT_EQ(track.value("text").toString(), QStringLiteral("Bonjour à tous et bienvenue"));
    const QJsonArray pairs = track.value("track").toArray();
    ASSERT_GE(pairs.size(), 2);
    EXPECT_EQ(pairs.first().toArray().at(1).toInt(), 0);
    EXPECT_EQ(pairs.last().toArray().at(1).toInt(), 3);
    EXPECT_GT(pairs.last().toArray().at(0).toDouble(), 1.0);
    const QJsonObject info = http("GET", "/temoin/" + *ana->temoin).json().value("temoin").toObject();
    EXPECT_EQ(info.value("title").toString(), QStringLiteral("Discours"));
    EXPECT_EQ(info.value("others").toArray(), QJsonArray{"Bob"});
}

TEST_F(CallTemoinPage, ARefusedUploadIsAnErrorAndAStopWithoutStartSaysNothing)
{
    start({"--temoin-quota", "1K"});
    if (!relay->isRunning())
        GTEST_SKIP() << "the relay program is not built, or openssl is missing";
    auto ana = member("Ana");
    ASSERT_TRUE(CallRelay::meet(*ana->member, {}));
    enterCall({ana.get()});
    SharedSession& session = *ana->member->session;

    session.stopTemoin();
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(ana->statuses, QStringList()) << "nothing was filmed";

    ASSERT_TRUE(session.startTemoin("Discours", "Ana", "Bonjour", [] { return 0; }));
    waitUntil([] { return false; }, 2500);
    session.stopTemoin();
    ASSERT_TRUE(waitUntil([&] { return !ana->statuses.isEmpty() && ana->statuses.last().startsWith("⚠︎"); }, 60000))
        << ana->statuses.join(" | ").toStdString();
    EXPECT_EQ(ana->statuses.last(),
              QStringLiteral("⚠︎ Témoin : l'envoi a échoué (serveur injoignable ou plein), le témoin est perdu."));
    EXPECT_FALSE(ana->temoin);
}
