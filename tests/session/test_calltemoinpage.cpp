// The témoin filmed by the relay's own call page: members in a call through a
// relay started as the README says (plain ws and http on loopback), each call
// view on the page of the session's relay, the camera and microphone faked by
// the web engine, the movie sent to the relay's témoin service while it is
// recorded, then checked as a player would.
#include "callrelay.h"
#include "webenginetest.h"

#include "recording/temoinuploads.h"
#include "session/callbridge.h"
#include "session/callpage.h"
#include "session/sessionmessage.h"
#include "session/ui/callview.h"

#include <QDirIterator>
#include <QElapsedTimer>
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
    // The témoins made available here, in order, with their owner tokens.
    QStringList temoins;
    QList<std::optional<QString>> owners;
    // The positions posted to the page.
    QList<qint64> positions;
};

} // namespace

class CallTemoinPage : public ::testing::Test, public TemoinUploads {
protected:
    CallTemoinPage() { useTestWebEngine(); }

    void start(const QStringList& options)
    {
        relay = std::make_unique<CallRelay>(QStringList{"--data", temoinFolder()} + options,
                                            CallRelay::Transport::Plain);
    }
    QString temoinFolder() const { return data.filePath("temoins"); }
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
                             raw->temoins.append(id);
                             raw->owners.append(owner);
                         });
        QObject::connect(&session, &SharedSession::messageForCallPage, &session, [raw](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.value("type") == "temoinPos")
                raw->positions.append(message.value("word").toInteger());
        });
        return m;
    }
    // Each call view shows the page of its session's relay, none given.
    void enterCall(const QList<Member*>& members)
    {
        for (Member* m : members) {
            m->view = std::make_unique<CallView>(m->member->services(), *m->member->session);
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
        // The témoin service is the one of the same relay.
        base = members.first()->member->session->webServer();
    }
    // The recorder hands its movie out in pieces as small as a loaded computer's
    // may: its header too may come in bits.
    static void recordInSmallPieces(Member& m)
    {
        evaluate(m.view->page(), "(() => { const start = MediaRecorder.prototype.start;"
                                 " MediaRecorder.prototype.start = function () { return start.call(this, 1); };"
                                 " return true; })()");
    }
    // The movies the relay holds so far, in bytes, one entry per témoin that has some.
    QList<qint64> storedMovies() const
    {
        QList<qint64> sizes;
        QDirIterator movies(temoinFolder(), {"video.webm"}, QDir::Files, QDirIterator::Subdirectories);
        while (movies.hasNext()) {
            const QFileInfo movie(movies.next());
            if (movie.size() > 0)
                sizes.append(movie.size());
        }
        return sizes;
    }
    // The page's requests that got no answer, counted from now.
    static void countLostRequests(Member& m)
    {
        evaluate(m.view->page(),
                 "(() => { window.lostRequests = 0; const fetch = window.fetch;"
                 " window.fetch = function (...a) { return fetch.apply(this, a).catch((e) => {"
                 " window.lostRequests++; throw e; }); }; return true; })()");
    }
    static int lostRequests(Member& m) { return evaluate(m.view->page(), "window.lostRequests").toInt(); }
    // The page's waits of a second or more pass at once: a fake of time for its
    // tries spaced out over minutes (the recorder and the requests' own limit keep theirs).
    static void hurryWaits(Member& m)
    {
        evaluate(m.view->page(),
                 "(() => { const later = window.setTimeout; window.setTimeout = (f, ms, ...a) =>"
                 " later(f, ms >= 1000 && ms < 60000 ? 1 : ms, ...a); return true; })()");
    }
    // What ffprobe reads of the movie the relay serves for that témoin.
    Probe probeMovie(const QString& id)
    {
        const Reply movie = http("GET", "/temoin/" + id + "/video");
        EXPECT_EQ(movie.status, 200);
        const QString file = folder.filePath("temoin.webm");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(movie.body);
        out.close();
        return probe(file);
    }
    // Whatever the page posted before this has reached the application.
    static bool pageCaughtUp(Member& m)
    {
        bool heard = false;
        QObject context;
        QObject::connect(&m.view->webView()->toApp, &CallToApp::posted, &context,
                         [&](const QString& body) { heard = heard || body.contains("caughtUp"); });
        evaluate(m.view->page(), R"(callToApp.postMessage({type: "caughtUp"}); 0)");
        return waitUntil([&] { return heard; }, 30000);
    }

    // Ana and Bob met in a room of a relay with no options, each in the call.
    bool startCallOfTwo()
    {
        start({});
        if (!relay->isRunning())
            return false;
        ana = member("Ana");
        bob = member("Bob");
        EXPECT_TRUE(CallRelay::meet(*ana->member, {bob->member.get()}));
        enterCall({ana.get(), bob.get()});
        return true;
    }

    QTemporaryDir data;
    QTemporaryDir folder;
    std::unique_ptr<CallRelay> relay;
    // Before the relay goes.
    std::unique_ptr<Member> ana, bob;
};

TEST_F(CallTemoinPage, TheCallIsFilmedAsAWebmWithItsSoundLengthAndTrack)
{
    if (!startCallOfTwo())
        GTEST_SKIP() << "the relay program is not built";
    ASSERT_TRUE(waitUntil(
        [&] { return connectedCallPeers(ana->view->page()) == 1 && connectedCallPeers(bob->view->page()) == 1; },
        30000))
        << "each sees the other";
    recordInSmallPieces(*ana);

    qint64 word = 0;
    SharedSession& session = *ana->member->session;
    QElapsedTimer filmed;
    filmed.start();
    ASSERT_TRUE(session.startTemoin("Discours", "Ana", "Bonjour à tous et bienvenue", [&] { return word; }));
    ASSERT_TRUE(waitUntil([&] { return !storedMovies().isEmpty(); }, 60000)) << "the movie goes while it is filmed";
    word = 3;
    ASSERT_TRUE(waitUntil([&] { return ana->positions.contains(3); }, 30000));
    const double atWord = filmed.elapsed() / 1000.0;
    session.stopTemoin();
    const double seconds = filmed.elapsed() / 1000.0;
    ASSERT_TRUE(waitUntil([&] { return !ana->temoins.isEmpty(); }, 60000)) << ana->statuses.join(" | ").toStdString();
    const QString id = ana->temoins.first();
    ASSERT_TRUE(isValidTemoinToken(id));
    ASSERT_TRUE(ana->owners.first() && ana->owners.first()->size() == 64);
    const qsizetype sending = ana->statuses.indexOf(QStringLiteral("Témoin : fin de l'envoi…"));
    ASSERT_GE(sending, 0) << ana->statuses.join(" | ").toStdString();
    EXPECT_EQ(ana->statuses.last(), QStringLiteral("✓ Témoin envoyé, lien donné à tous."));
    EXPECT_TRUE(waitUntil([&] { return bob->temoins == ana->temoins; })) << "the others get the link";
    EXPECT_EQ(session.lastTemoin()->url, session.webServer().toString() + "/temoin.html#" + id);

    const Probe p = probeMovie(id);
    EXPECT_TRUE(p.codecs.contains("vp8") || p.codecs.contains("vp9")) << p.codecs.join(",").toStdString();
    EXPECT_TRUE(p.codecs.contains("opus")) << p.codecs.join(",").toStdString();
    EXPECT_NEAR(p.duration, seconds, 1.5);

    const QJsonObject track = http("GET", "/temoin/" + id + "/piste").json();
    EXPECT_EQ(track.value("text").toString(), QStringLiteral("Bonjour à tous et bienvenue"));
    const QJsonArray pairs = track.value("track").toArray();
    ASSERT_GE(pairs.size(), 2);
    EXPECT_EQ(pairs.first().toArray().at(1).toInt(), 0);
    EXPECT_EQ(pairs.last().toArray().at(1).toInt(), 3);
    EXPECT_NEAR(pairs.last().toArray().at(0).toDouble(), atWord, 1.5);
    const QJsonObject info = http("GET", "/temoin/" + id).json().value("temoin").toObject();
    EXPECT_EQ(info.value("title").toString(), QStringLiteral("Discours"));
    EXPECT_EQ(info.value("others").toArray(), QJsonArray{"Bob"});
}

TEST_F(CallTemoinPage, ALongNameIsFilmedWholeInsideItsTile)
{
    // Alone in the call, a member's tile is the whole picture.
    for (const QString& name :
         {QString(100, QLatin1Char('W')), QStringLiteral("Marie-Christine Éléonore ").repeated(4).trimmed()}) {
        SCOPED_TRACE(name.toStdString());
        start({});
        if (!relay->isRunning())
            GTEST_SKIP() << "the relay program is not built";
        ana = member(name);
        ASSERT_TRUE(CallRelay::meet(*ana->member, {}));
        enterCall({ana.get()});
        // Every text drawn on the mosaic, with where it ends.
        evaluate(ana->view->page(),
                 "(() => { window.labels = []; const fill = CanvasRenderingContext2D.prototype.fillText;"
                 " CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {"
                 " labels.push({ text, x, right: x + this.measureText(text).width, width: this.canvas.width });"
                 " return fill.apply(this, arguments); }; return true; })()");
        SharedSession& session = *ana->member->session;
        ASSERT_TRUE(session.startTemoin("Discours", name, "Bonjour", [] { return 0; }));
        const QString whole = QString(name).remove(QLatin1Char(' '));
        ASSERT_TRUE(waitUntil(
            [&] {
                return evaluate(ana->view->page(), "labels.map((l) => l.text).join('').replace(/\\s/g, '')")
                           .toString()
                           .size()
                    >= whole.size();
            },
            30000));
        EXPECT_TRUE(evaluate(ana->view->page(), "labels.map((l) => l.text).join('').replace(/\\s/g, '')")
                        .toString()
                        .startsWith(whole));
        EXPECT_TRUE(evaluate(ana->view->page(), "labels.every((l) => l.x >= 0 && l.right <= l.width)").toBool());
        session.stopTemoin();
        // However short the take, the page is done with it before the relay goes.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !ana->statuses.isEmpty()
                    && (ana->statuses.last().startsWith("✓") || ana->statuses.last().startsWith("⚠"));
            },
            60000))
            << ana->statuses.join(" | ").toStdString();
        ana.reset();
        relay.reset();
    }
}

TEST_F(CallTemoinPage, ATemoinRefusedToTheEndIsToldToTheReaderAndTheOthersAndAStopWithoutStartSaysNothing)
{
    // No room for it: the service answers 507 each time it is asked again.
    start({"--temoin-quota", "1K"});
    if (!relay->isRunning())
        GTEST_SKIP() << "the relay program is not built";
    ana = member("Ana");
    bob = member("Bob");
    ASSERT_TRUE(CallRelay::meet(*ana->member, {bob->member.get()}));
    enterCall({ana.get(), bob.get()});
    hurryWaits(*ana);
    SharedSession& session = *ana->member->session;

    session.stopTemoin();
    ASSERT_TRUE(pageCaughtUp(*ana));
    EXPECT_EQ(ana->statuses, QStringList()) << "nothing was filmed";

    // A text the quota has no room for.
    ASSERT_TRUE(session.startTemoin("Discours", "Ana", QStringLiteral("Bonjour ").repeated(200), [] { return 0; }));
    ASSERT_TRUE(waitUntil([&] { return !ana->statuses.isEmpty() && ana->statuses.last().startsWith("⚠︎"); }, 60000))
        << ana->statuses.join(" | ").toStdString();
    const QString lost = QStringLiteral("le serveur l'a refusé (Le serveur n'a plus de place pour les témoins), le "
                                        "témoin est perdu.");
    EXPECT_EQ(ana->statuses.last(), QStringLiteral("⚠︎ Témoin : ") + lost);
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(bob->view->page(), "document.getElementById('status').textContent").toString()
                == QStringLiteral("⚠︎ Ana : témoin : ") + lost;
        },
        30000))
        << "the others read it on their call page";
    session.stopTemoin();
    ASSERT_TRUE(pageCaughtUp(*ana));
    EXPECT_TRUE(ana->statuses.last().startsWith("⚠︎")) << ana->statuses.join(" | ").toStdString();
    EXPECT_TRUE(ana->temoins.isEmpty());
}

TEST_F(CallTemoinPage, ATakeStartedWhileTheLastTemoinIsSentIsFilmedTooAndALongTextIsCut)
{
    if (!startCallOfTwo())
        GTEST_SKIP() << "the relay program is not built";
    SharedSession& session = *ana->member->session;

    ASSERT_TRUE(session.startTemoin("Premier", "Ana", "Bonjour", [] { return 0; }));
    ASSERT_TRUE(waitUntil([&] { return storedMovies().size() == 1; }, 60000));
    session.stopTemoin();
    // The next take starts at once, while the first témoin is still being sent;
    // its script is longer than the service takes.
    const QString longText = QStringLiteral("Une phrase de plus dans ce très long discours. ").repeated(12000);
    ASSERT_TRUE(session.startTemoin("Second", "Ana", longText, [] { return 0; }));
    EXPECT_EQ(session.temoinStatus(), QStringLiteral("● Témoin en cours"));
    ASSERT_TRUE(waitUntil([&] { return storedMovies().size() == 2 && ana->temoins.size() == 1; }, 60000))
        << ana->statuses.join(" | ").toStdString();
    EXPECT_EQ(session.temoinStatus(), QStringLiteral("● Témoin en cours")) << "the first one sent meanwhile";
    session.stopTemoin();

    ASSERT_TRUE(waitUntil([&] { return ana->temoins.size() == 2; }, 60000)) << ana->statuses.join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return bob->temoins == ana->temoins; })) << "both reach the others";
    EXPECT_EQ(ana->statuses.last(), QStringLiteral("✓ Témoin envoyé, lien donné à tous."));
    QMap<QString, QString> byTitle;
    for (const QString& id : ana->temoins)
        byTitle.insert(http("GET", "/temoin/" + id).json().value("temoin").toObject().value("title").toString(), id);
    EXPECT_EQ(byTitle.keys(), (QStringList{"Premier", "Second"}));
    const QString text = http("GET", "/temoin/" + byTitle.value("Second") + "/piste").json().value("text").toString();
    EXPECT_LE(text.toUtf8().size(), kTemoinTextBytes);
    EXPECT_TRUE(text.endsWith(temoinCutNote()));
    EXPECT_TRUE(longText.startsWith(text.chopped(temoinCutNote().size())));
}

TEST_F(CallTemoinPage, ClosingTheCallViewWhileTheTemoinIsFilmedSendsItAll)
{
    if (!startCallOfTwo())
        GTEST_SKIP() << "the relay program is not built";
    SharedSession& session = *ana->member->session;

    ASSERT_TRUE(session.startTemoin("Discours", "Ana", "Bonjour", [] { return 0; }));
    ASSERT_TRUE(waitUntil([&] { return !storedMovies().isEmpty(); }, 60000));
    // "Quitter l'appel" while the take goes on: the page stops filming, then
    // sends the rest out of sight.
    ana->view.reset();
    EXPECT_FALSE(session.inCall());
    ASSERT_TRUE(waitUntil([&] { return ana->temoins.size() == 1; }, 60000)) << ana->statuses.join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return bob->temoins == ana->temoins; })) << "the others get the link";
    EXPECT_EQ(ana->statuses.last(), QStringLiteral("✓ Témoin envoyé, lien donné à tous."));
    // The take ends later: nothing more to film.
    session.stopTemoin();
    EXPECT_EQ(ana->statuses.last(), QStringLiteral("✓ Témoin envoyé, lien donné à tous."));
    EXPECT_EQ(http("GET", "/temoin/" + ana->temoins.first()).status, 200);
}

TEST_F(CallTemoinPage, AStartWhileATemoinIsFilmedEndsThatOneAndFilmsTheNext)
{
    if (!startCallOfTwo())
        GTEST_SKIP() << "the relay program is not built";
    SharedSession& session = *ana->member->session;

    // Two starts with no stop between them: each is filmed and sent.
    emit session.messageForCallPage(temoinStartMessage("Premier", "Ana", {"Bob"}, "Bonjour"));
    ASSERT_TRUE(waitUntil([&] { return storedMovies().size() == 1; }, 60000));
    emit session.messageForCallPage(temoinStartMessage("Second", "Ana", {"Bob"}, "Bonjour"));
    ASSERT_TRUE(waitUntil([&] { return storedMovies().size() == 2 && ana->temoins.size() == 1; }, 60000))
        << ana->statuses.join(" | ").toStdString();
    session.stopTemoin();
    ASSERT_TRUE(waitUntil([&] { return ana->temoins.size() == 2; }, 60000)) << ana->statuses.join(" | ").toStdString();
    EXPECT_NE(ana->temoins.first(), ana->temoins.last());
}

TEST_F(CallTemoinPage, ARelayStoppedWhileTheTemoinIsSentGetsItWholeOnceItIsBack)
{
    // What the relay keeps of a témoin under way outlives it, in its folder.
    start({});
    if (!relay->isRunning())
        GTEST_SKIP() << "the relay program is not built";
    ana = member("Ana");
    ASSERT_TRUE(CallRelay::meet(*ana->member, {}));
    enterCall({ana.get()});
    SharedSession& session = *ana->member->session;
    countLostRequests(*ana);

    QElapsedTimer filmed;
    filmed.start();
    ASSERT_TRUE(session.startTemoin("Discours", "Ana", "Bonjour", [] { return 0; }));
    ASSERT_TRUE(waitUntil([&] { return !storedMovies().isEmpty(); }, 60000));
    relay->kill();
    // More tries than the page used to make before it gave up, while the take goes on.
    ASSERT_TRUE(waitUntil([&] { return lostRequests(*ana) >= 4; }, 60000));
    session.stopTemoin();
    const double seconds = filmed.elapsed() / 1000.0;
    ASSERT_TRUE(waitUntil([&] { return lostRequests(*ana) >= 5; }, 60000)) << "what is left waits for the relay";
    EXPECT_TRUE(ana->temoins.isEmpty());
    EXPECT_FALSE(ana->statuses.last().startsWith("⚠︎")) << ana->statuses.join(" | ").toStdString();
    ASSERT_TRUE(relay->startAgain());

    ASSERT_TRUE(waitUntil([&] { return ana->temoins.size() == 1; }, 90000)) << ana->statuses.join(" | ").toStdString();
    EXPECT_NEAR(probeMovie(ana->temoins.first()).duration, seconds, 1.5)
        << "nothing filmed while the relay was away is lost";
}
