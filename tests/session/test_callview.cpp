// The call view in a real web engine, on a stub page served over https by the
// test: what reaches the page and when, what the page may do, and what it says.
#include "httpspages.h"
#include "sessionfixture.h"
#include "webenginetest.h"

#include "session/callbridge.h"
#include "session/callconsent.h"
#include "session/ui/callview.h"
#include "support/testsupport.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Drives a CallView over a stub page and judges it by the lines that page writes to its console,
// since a message given to it comes back there as an "app: " line. A test usually joins a séance,
// opens the view, waits until the page has been given its state and join, then sends as the page
// through pageSends() or as the relay through receive(). The app's delayed tasks run on a manual
// scheduler, so waits go through waitFor(), which gives that scheduler its turn. The web view can
// outlive its CallView, so tests that take the view down keep a QPointer to it.
QByteArray stubFile(const char* name) { return readFile(QStringLiteral(LISOREL_TEST_DATA "/callpage/") + name); }

} // namespace

class CallViewTest : public SessionFixture {
protected:
    CallViewTest()
    {
        useTestWebEngine();
        // The policy allows scripts from the page's own origin and nothing else, so the stub's
        // code has to come from /stub.js: inline in the HTML it would not run. With no-store, a
        // view opened again fetches the page anew.
        pages.add("/appel-mac.html", "text/html; charset=utf-8", stubFile("appel-mac.html"),
                  {{"Content-Security-Policy", "default-src 'none'; script-src 'self'"}, {"Cache-Control", "no-store"}});
        pages.add("/stub.js", "text/javascript; charset=utf-8", stubFile("stub.js"));
    }

    ~CallViewTest() override
    {
        // Every page is gone before the next test starts.
        QPointer<QWebEngineView> web = view ? view->webView() : nullptr;
        // The pointer is taken before the reset because nothing here leads to the web view
        // afterwards. Waiting for it also keeps `console` alive for the last lines the page
        // writes. With no view open the pointer is null and the condition already holds.
        view.reset();
        spinUntil([&] { return web.isNull(); });
    }

    // Console lines pile up across views. A test that opens a second one and counts given() again
    // clears `console` first, or the old page's messages would satisfy the count.
    void open()
    {
        view = std::make_unique<CallView>(services.services(), *session, pages.url("/appel-mac.html"));
        // Heard from the web view itself, which outlives its call view for a moment.
        QObject::connect(view->webView(), &CallWebView::consoleMessage, &listener,
                         [this](const QString& line) { console.append(line); });
        view->resize(400, 300);
        view->show();
    }
    // The manual main queue's turn; what its tasks deleted later goes then too,
    // as it would in the event loop.
    std::function<void()> turn()
    {
        return [this] {
            // Tasks first, deletions second: an object that a task deletes later is then gone
            // within the same turn.
            services.scheduler.runDue();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
    }
    // False when 30 seconds of real time pass without the condition. Scheduled tasks run only
    // through turn(), so a plain wait would never see what depends on them.
    bool waitFor(const std::function<bool()>& condition) { return spinUntil(condition, 30000, turn()); }
    // Compares whole lines: "media: audio" does not match a logged "media: audio,video".
    bool logged(const QString& line) const { return console.contains(line); }
    // What the page was given, in order.
    QStringList given() const
    {
        QStringList messages;
        // The prefix is five characters with its space: `app: {"type":"join"}` gives
        // `{"type":"join"}`. Other lines, such as the probe's results, are passed over.
        for (const QString& line : console) {
            if (line.startsWith("app: "))
                messages.append(line.mid(5));
        }
        return messages;
    }
    QString pageSends(const QString& json)
    {
        // `json` is pasted in as a JavaScript expression, so keys may go unquoted. The closing
        // `true` gives the script a plain value to return, whatever postMessage itself returns.
        return evaluate(view->page(), "callToApp.postMessage(" + json + "); true", turn()).toString();
    }

    // Waits for the question about the camera and the microphone and answers it.
    void clickCaptureAnswer(const QString& answer)
    {
        QMessageBox* question = nullptr;
        // A failed assertion leaves only this helper; the calling test runs on to its own next
        // wait.
        ASSERT_TRUE(waitFor([&] { return (question = view->findChild<QMessageBox*>("captureQuestion")) != nullptr; }));
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == answer)
                button->click();
        }
    }

    // Members are destroyed in reverse order, so the server, declared first, outlasts the view and
    // what listens to it.
    HttpsPages pages;
    QObject listener;
    QStringList console;
    std::unique_ptr<CallView> view;
};

TEST_F(CallViewTest, StateThenJoinAfterReadyAndEqualStatesOnce)
{
    ASSERT_TRUE(pages.isListening());
    join();
    presence({{"p2", "Léa"}});
    open();
    // The room changes while the page loads: only the newest state is given.
    presence({{"p2", "Léa"}, {"p3", "Tom"}});
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; })) << console.join("\n").toStdString();
    // Comparing the whole list also shows that the state with Léa alone was never given, and that
    // join came after the state.
    EXPECT_EQ(given(), (QStringList{CallBridge::stateText(*session), R"({"type":"join"})"}));
    EXPECT_TRUE(given()[0].contains("Tom"));

    // Three reports, one message: the first equals the state already given, the second drops Tom,
    // the third repeats the second. The two messages from loading plus this one make three.
    presence({{"p2", "Léa"}, {"p3", "Tom"}});
    presence({{"p2", "Léa"}});
    presence({{"p2", "Léa"}});
    ASSERT_TRUE(waitFor([&] { return given().size() >= 3; }));
    // A round trip through the page, so that a surplus message has time to show before the count.
    evaluate(view->page(), "0", turn());
    EXPECT_EQ(given().size(), 3) << given().join("\n").toStdString();
    EXPECT_FALSE(given()[2].contains("Tom"));
}

TEST_F(CallViewTest, PageMessagesReachTheSessionAndAFailedPostSendsTheDiagnostic)
{
    join();
    open();
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; }));
    // Opened here so that the end of the test can see it close when the page says it left the
    // call.
    session->setCallPanelOpen(true);
    pageSends(R"({type: "inCall", on: true})");
    ASSERT_TRUE(waitFor([&] { return session->inCall(); }));
    pageSends(R"({type: "rtc", to: "p2", data: {kind: "offer", sdp: "v=0"}})");
    // Here `data` is a string instead of an object, and it must not go out: one "rtc" is expected
    // below, the offer.
    pageSends(R"({type: "rtc", to: "p2", data: "offer"})");
    pageSends(R"({type: "temoin", state: "error"})");
    // The témoin message was sent last, so its status showing means the two "rtc" before it were
    // handled too.
    ASSERT_TRUE(waitFor([&] { return session->temoinStatus().has_value(); }));
    EXPECT_EQ(session->temoinStatus(), "⚠︎ Témoin : échec");
    const auto rtc = sentOfType("rtc");
    ASSERT_EQ(rtc.size(), 1);
    EXPECT_EQ(rtc[0].value("data").toObject().value("sdp"), "v=0");

    // Signalling from the relay reaches the page; a payload the page fails on is
    // told to its sender.
    receive(R"({"type":"rtc","from":"p2","data":{"kind":"ice"}})");
    ASSERT_TRUE(waitFor([&] { return given().size() >= 3; }));
    EXPECT_EQ(given()[2], R"({"type":"rtc","from":"p2","data":{"kind":"ice"}})");
    receive(R"({"type":"rtc","from":"p2","data":{"fail":true}})");
    // The offer was the first "rtc" sent; the second is the diagnostic that answers the failed
    // payload.
    ASSERT_TRUE(waitFor([&] { return sentOfType("rtc").size() == 2; }));
    EXPECT_EQ(sentOfType("rtc")[1].value("data"),
              (QJsonObject{{"diag", QJsonObject{{"state", "message perdu dans l'app (page d'appel en erreur)"}}}}));

    pageSends(R"({type: "inCall", on: false})");
    ASSERT_TRUE(waitFor([&] { return !session->callPanelOpen(); }));
    EXPECT_FALSE(session->inCall());
}

TEST_F(CallViewTest, OnlyCameraAndMicrophoneAreGrantedAndThePageStaysWhereItIs)
{
    join();
    open();
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; }));
    QList<QWebEngineDownloadRequest::DownloadState> downloads;
    // The state is noted as the signal arrives, so the download must already be cancelled at that
    // moment, not merely some time later.
    QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested,
                     [&](QWebEngineDownloadRequest* download) { downloads.append(download->state()); });
    // probe() returns at once; what it tried is told later, in console lines.
    EXPECT_EQ(evaluate(view->page(), "probe()", turn()), QVariant(true));
    // The camera and the microphone wait for the user's answer for this relay.
    ASSERT_TRUE(waitFor([&] { return view->findChild<QMessageBox*>("captureQuestion") != nullptr; }));
    EXPECT_TRUE(view->findChild<QMessageBox*>("captureQuestion")->text().contains("https://127.0.0.1:"));
    EXPECT_FALSE(logged("media: audio,video"));
    clickCaptureAnswer("Autoriser");
    ASSERT_TRUE(waitFor([&] {
        return logged("media: audio,video") && logged("geolocation: denied") && logged("notifications: denied")
               && logged("open: none") && !downloads.isEmpty();
    })) << console.join("\n").toStdString();
    EXPECT_EQ(downloads, QList{QWebEngineDownloadRequest::DownloadCancelled});

    // Away from its origin the page does not go; it is still there to answer.
    const QUrl where = view->page()->url();
    evaluate(view->page(), "location.href = 'https://example.invalid/'; true", turn());
    // Same host and port, but http instead of https: the scheme is part of an origin, so this is
    // elsewhere too.
    evaluate(view->page(), "location.href = 'http://127.0.0.1:" + QString::number(where.port()) + "/'; true", turn());
    // Navigation is asynchronous; one wrongly let through gets time to change the address before
    // it is compared.
    QTest::qWait(300);
    EXPECT_EQ(view->page()->url(), where);
    EXPECT_EQ(evaluate(view->page(), "typeof window.callFromApp", turn()), QVariant("function"));
    EXPECT_FALSE(QDir(homeFolder()).exists("Downloads/telechargement.bin"));
}

// The answer is asked once per relay origin and kept: an answer for another
// port of the same host is no answer for this one.
TEST_F(CallViewTest, TheCameraIsAskedOncePerRelayAndTheAnswerKept)
{
    join();
    // Works on the same defaults as the view, so an answer set here is one the view could find,
    // and the view's own answers can be read back.
    CallCaptureConsent consent(services.defaults);
    QUrl otherPort = pages.url("/appel-mac.html");
    otherPort.setPort(otherPort.port() + 1);
    consent.setAnswer(otherPort, true);
    // Opens a fresh view, probes, and returns whether capture was granted. Without an `answer` no
    // question is expected: one that came up would stay unanswered and the wait for a "media:"
    // line would fail.
    const auto call = [&](std::optional<const char*> answer) {
        console.clear();
        view.reset();
        open();
        EXPECT_TRUE(waitFor([&] { return given().size() >= 2; }));
        evaluate(view->page(), "probe()", turn());
        if (answer)
            clickCaptureAnswer(*answer);
        EXPECT_TRUE(waitFor([&] { return logged("media: audio,video") || logged("media: NotAllowedError"); }));
        EXPECT_EQ(view->findChild<QMessageBox*>("captureQuestion") != nullptr, false);
        return logged("media: audio,video");
    };
    EXPECT_FALSE(call("Refuser"));
    EXPECT_EQ(consent.answer(view->pageURL()), false);
    EXPECT_FALSE(call(std::nullopt)); // kept: not asked again

    // Drops the answers of every origin, the other port's included. The question therefore comes
    // back, and the last check finds that allowing this port gave the other none.
    services.defaults.remove(QString(CallCaptureConsent::kAnswersKey));
    EXPECT_TRUE(call("Autoriser"));
    EXPECT_EQ(consent.answer(view->pageURL()), true);
    EXPECT_TRUE(call(std::nullopt));
    EXPECT_EQ(consent.answer(otherPort), std::nullopt);
}

TEST_F(CallViewTest, APageThatNeverComesIsGivenUpAfterAMinute)
{
    pages.hang("/lent.html");
    view = std::make_unique<CallView>(services.services(), *session, pages.url("/lent.html"));
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->show();
    // The request has to reach the server before the clock moves, so that it is a load under way
    // that runs out of time.
    ASSERT_TRUE(waitFor([&] { return pages.requested().contains("/lent.html"); }));
    // One second short of the limit the load must still be pending; the single second added below
    // reaches it.
    services.scheduler.advance(CallView::kLoadLimitSeconds - 1);
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 0);
    services.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    EXPECT_EQ(finished.first().first(), QVariant(false));
    EXPECT_FALSE(view->bridge().isReady());
}

TEST_F(CallViewTest, TakenDownThePageIsToldToLeaveAndTheSessionLetGo)
{
    join();
    session->setInCall(true);
    open();
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; }));
    QPointer<QWebEngineView> web = view->webView();
    view.reset();
    // Checked without any wait: the session is let go within the reset itself, while the web view
    // still lives to pass on "leave".
    EXPECT_FALSE(session->inCall());
    EXPECT_FALSE(session->hasCallPage());
    ASSERT_TRUE(waitFor([&] { return given().contains(R"({"type":"leave"})"); })) << console.join("\n").toStdString();
    ASSERT_TRUE(waitFor([&] { return web.isNull(); })) << "the page goes once it has read it";
}

TEST_F(CallViewTest, TakenDownWhileItSendsATemoinThePageFinishesItOrItIsToldLost)
{
    join();
    open();
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; }));
    pageSends(R"({type: "inCall", on: true})");
    ASSERT_TRUE(waitFor([&] { return session->inCall(); }));
    std::optional<QString> available;
    QObject::connect(session.get(), &SharedSession::temoinAvailable, &listener,
                     [&](const QString& id, const auto&, const auto&, const QString&) { available = id; });
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");

    // The page reports its témoin after the call view went: it stays until then.
    ASSERT_TRUE(session->startTemoin("Discours", "Moi", "Bonjour", [] { return qint64(0); }));
    QPointer<CallWebView> web = view->webView();
    view.reset();
    ASSERT_TRUE(waitFor([&] { return given().contains(R"({"type":"leave"})"); }));
    // One second before the page's time is up it must still be there, able to report.
    services.scheduler.advance(CallView::kTemoinSendingSeconds - 1);
    ASSERT_TRUE(web);
    // pageSends() goes through `view`, which is gone by now, so the script is run on the surviving
    // web view's page.
    evaluate(web->page(), R"(callToApp.postMessage({type: "temoin", state: "sending"}); 0)", turn());
    ASSERT_TRUE(waitFor([&] { return session->temoinStatus() == "Témoin : fin de l'envoi…"; }));
    evaluate(web->page(),
             "callToApp.postMessage({type: 'temoin', state: 'ready', id: '" + id + "', owner: 'o', expiresAt: 1}); 0",
             turn());
    ASSERT_TRUE(waitFor([&] { return available.has_value(); }));
    EXPECT_EQ(available, id);
    EXPECT_EQ(session->temoinStatus(), "✓ Témoin envoyé, lien donné à tous.");
    ASSERT_TRUE(waitFor([&] { return web.isNull(); })) << "then it goes";

    // A page that never says how its témoin went goes after its time: the témoin is told lost.
    console.clear();
    open();
    ASSERT_TRUE(waitFor([&] { return given().size() >= 2; }));
    pageSends(R"({type: "inCall", on: true})");
    ASSERT_TRUE(waitFor([&] { return session->inCall(); }));
    ASSERT_TRUE(session->startTemoin("Discours", "Moi", "Bonjour", [] { return qint64(0); }));
    web = view->webView();
    view.reset();
    // The full time passes at once with no report from the page, unlike the first half, which
    // stopped a second short.
    services.scheduler.advance(CallView::kTemoinSendingSeconds);
    ASSERT_TRUE(waitFor([&] { return web.isNull(); }));
    EXPECT_EQ(session->temoinStatus(), CallBridge::temoinLostText());
}
