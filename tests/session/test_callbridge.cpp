// The bridge between the session and its call page, with the page played by the
// test: what the bridge posts is recorded, and a post may be made to fail.
#include "sessionfixture.h"

#include "session/callbridge.h"

#include <QSignalSpy>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// The page's side: every text posted, and whether posting fails.
struct PageEnd {
    QStringList posted;
    bool failing = false;

    // The returned callable holds a pointer to this PageEnd, so a PageEnd must outlive each bridge
    // built on it.
    CallBridge::Post post()
    {
        return [this](const QString& text, CallBridge::Done done) {
            // The text is recorded even when `failing` is set, so `posted` counts attempts, not
            // deliveries. `done` runs before the post returns and gets true for a failure; a
            // caller that passes no callback is accepted.
            posted.append(text);
            if (done)
                done(failing);
        };
    }
    // A text that is no JSON object shows up here as an empty string, so the list keeps one entry
    // per post.
    QStringList types() const
    {
        QStringList list;
        for (const QString& text : posted)
            list.append(QJsonDocument::fromJson(text.toUtf8()).object().value("type").toString());
        return list;
    }
};

} // namespace

class CallBridgeTest : public SessionFixture {
protected:
    // On a second call the new bridge is built before the assignment destroys the one held, so for
    // a moment both exist on the same session.
    void makeBridge() { bridge = std::make_unique<CallBridge>(services.services(), *session, page.post()); }
    // The page posts a message; the bridge handles it at the next turn.
    void fromPage(const QString& json)
    {
        bridge->receive(json);
        services.scheduler.runDue();
    }
    // The own entry repeats the session's current call flag, so two presences built from this
    // differ only by what the test passes for p2.
    QList<SessionMember> twoMembers(bool otherInCall = false) const
    {
        return {{.id = "me", .name = "Moi", .call = session->inCall()},
                {.id = "p2", .name = "Léa", .call = otherInCall}};
    }

    // The page is declared before the bridge so that it is destroyed after it: a bridge that goes
    // still posts "leave" through it.
    PageEnd page;
    std::unique_ptr<CallBridge> bridge;
};

TEST_F(CallBridgeTest, TheNewestStateThenJoinAtReadyThenOnlyRealChanges)
{
    // The bridge exists before the room is joined, so the join and the presence are changes it
    // sees happen and must hold back until the page is ready.
    makeBridge();
    join();
    presence({{"p2", "Léa"}});
    EXPECT_TRUE(page.posted.isEmpty()) << "nothing before the page is ready";

    bridge->receive(R"({"type":"ready"})");
    EXPECT_TRUE(page.posted.isEmpty()) << "handled at the next turn, not inside the page's call";
    services.scheduler.runDue();
    // The order matters to the page: it learns its own id, the ICE servers and the peers from
    // "state" before "join" tells it to enter the call.
    ASSERT_EQ(page.types(), (QStringList{"state", "join"}));
    EXPECT_EQ(page.posted[0], CallBridge::stateText(*session));
    const QJsonObject state = QJsonDocument::fromJson(page.posted[0].toUtf8()).object();
    EXPECT_EQ(state.value("myID"), "me");
    EXPECT_EQ(state.value("connected"), true);
    // The list includes this member too: "me" and "p2" make two.
    EXPECT_EQ(state.value("peers").toArray().size(), 2);

    // The same presence again changes nothing; a new flag posts one state.
    presence({{"p2", "Léa"}});
    EXPECT_EQ(page.posted.size(), 2);
    receive(SessionMessage{.type = "presence", .members = twoMembers(true)});
    // Only a "state" is added when p2's flag goes up; "join" belongs to the page's "ready" and is
    // not repeated on a change.
    EXPECT_EQ(page.types(), (QStringList{"state", "join", "state"}));
    receive(SessionMessage{.type = "presence", .members = twoMembers(true)});
    EXPECT_EQ(page.posted.size(), 3);
}

TEST_F(CallBridgeTest, AReloadedPageGetsTheRoomAsItIsNow)
{
    makeBridge();
    fromPage(R"({"type":"ready"})");
    join();
    presence({{"p2", "Léa"}});
    // The first "ready" came before the room was joined, so the join and the presence have already
    // posted states. Clearing them leaves just the answer to the second "ready".
    page.posted.clear();
    fromPage(R"({"type":"ready"})");
    // The room has not changed since the last post, yet the full state is sent again: a reloaded
    // page has lost what the earlier one was told.
    ASSERT_EQ(page.types(), (QStringList{"state", "join"}));
    EXPECT_EQ(page.posted[0], CallBridge::stateText(*session));
    EXPECT_TRUE(page.posted[0].contains("Léa"));
}

TEST_F(CallBridgeTest, PageMessagesReachTheSession)
{
    makeBridge();
    join();
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    QStringList available;
    // Each signal is flattened to one string, with "-" for an absent owner or expiry, so a single
    // comparison covers the number of signals and their values.
    QObject::connect(session.get(), &SharedSession::temoinAvailable,
                     [&](const QString& id, const std::optional<QString>& owner, const std::optional<QDateTime>& expiry,
                         const QString&) {
                         available.append(id + " " + owner.value_or("-") + " "
                                          + (expiry ? expiry->toString(Qt::ISODate) : "-"));
                     });

    // Of these three messages just the first has both a recipient and an object as data. The
    // second lacks "to" and the third has a string for data, so one frame reaches the relay.
    fromPage(R"({"type":"rtc","to":"p2","data":{"kind":"offer","sdp":"v=0"}})");
    fromPage(R"({"type":"rtc","data":{"kind":"offer"}})");
    fromPage(R"({"type":"rtc","to":"p2","data":"offer"})");
    const auto rtc = sentOfType("rtc");
    ASSERT_EQ(rtc.size(), 1);
    EXPECT_EQ(rtc[0], (QJsonObject{{"type", "rtc"}, {"to", "p2"}, {"data", QJsonObject{{"kind", "offer"}, {"sdp", "v=0"}}}}));

    session->setCallPanelOpen(true);
    fromPage(R"({"type":"inCall","on":true})");
    EXPECT_TRUE(session->inCall());
    EXPECT_EQ(sentOfType("status").last(), (QJsonObject{{"type", "status"}, {"call", true}}));
    // Without "on" the flag goes down but the panel stays; "on" false closes it.
    fromPage(R"({"type":"inCall","on":"oui"})");
    // "oui" is a string, not a boolean, so it is read as if "on" were absent.
    EXPECT_FALSE(session->inCall());
    EXPECT_TRUE(session->callPanelOpen());
    fromPage(R"({"type":"inCall","on":true})");
    fromPage(R"({"type":"inCall","on":false})");
    EXPECT_FALSE(session->inCall());
    EXPECT_FALSE(session->callPanelOpen());
    // An ordinary close leaves no notice, which shows that the notice checked further down comes
    // from the "noMedia" state.
    EXPECT_EQ(session->notice(), std::nullopt);
    // A page that could open neither a camera nor a microphone closes its panel
    // with its reason on it: the reader reads it in the window.
    session->setCallPanelOpen(true);
    fromPage(R"({"type":"inCall","on":false,"state":"noMedia"})");
    EXPECT_FALSE(session->callPanelOpen());
    EXPECT_EQ(session->notice(), CallBridge::kNoMediaNotice);

    // An error without a usable message falls back to "échec". So do a "ready" with no id or with
    // an id in capitals, and a state that is not known.
    const struct {
        const char* json;
        std::optional<QString> status;
    } temoin[] = {
        {R"({"type":"temoin","state":"sending"})", "Témoin : fin de l'envoi…"},
        {R"({"type":"temoin","state":"error","message":"réseau coupé"})", "⚠︎ Témoin : réseau coupé"},
        {R"({"type":"temoin","state":"error"})", "⚠︎ Témoin : échec"},
        {R"({"type":"temoin","state":"error","message":4})", "⚠︎ Témoin : échec"},
        {R"({"type":"temoin","state":"ready"})", "⚠︎ Témoin : échec"},
        {R"({"type":"temoin","state":"ready","id":"0123456789ABCDEF0123456789ABCDEF"})", "⚠︎ Témoin : échec"},
        {R"({"type":"temoin","state":"bientôt"})", "⚠︎ Témoin : échec"},
        {R"({"type":"temoin","state":"ready","id":"0123456789abcdef0123456789abcdef","owner":"secret",
             "expiresAt":1767225600000})",
         "✓ Témoin envoyé, lien donné à tous."},
    };
    for (const auto& c : temoin) {
        fromPage(QString::fromUtf8(c.json));
        EXPECT_EQ(session->temoinStatus(), c.status) << c.json;
    }
    // One entry after all the rows: the refused "ready" rows raised no signal. 1767225600000
    // milliseconds is midnight UTC on 1 January 2026.
    EXPECT_EQ(available, QStringList{token + " secret 2026-01-01T00:00:00Z"});
    // The frame to the room carries the id alone; the owner value given by the page stays out of
    // it.
    EXPECT_EQ(sentOfType("temoin"), (QList<QJsonObject>{{{"type", "temoin"}, {"temoin", token}}}));

    // Unknown kinds and bodies that are no message change nothing.
    const int sentBefore = int(transport().sent.size());
    for (const char* json : {R"({"type":"autre"})", R"([1])", "nope", R"({"to":"p2"})"})
        fromPage(json);
    EXPECT_EQ(transport().sent.size(), sentBefore);
}

TEST_F(CallBridgeTest, RelaySignallingGoesToThePageAndAFailedPostIsToldOncePerMinute)
{
    makeBridge();
    join();
    // The page has not said "ready" here, and the signalling is posted all the same: unlike the
    // state, it is not held back.
    receive(R"({"type":"rtc","from":"p2","data":{"kind":"ice","c":1}})");
    ASSERT_EQ(page.posted.size(), 1);
    // The keys inside "data" come out sorted, "c" before "kind", because QJsonObject keeps its
    // keys in order.
    EXPECT_EQ(page.posted[0], R"({"type":"rtc","from":"p2","data":{"c":1,"kind":"ice"}})");
    EXPECT_TRUE(sentOfType("rtc").isEmpty());

    page.failing = true;
    receive(R"({"type":"rtc","from":"p2","data":{"kind":"ice","c":2}})");
    receive(R"({"type":"rtc","from":"p2","data":{"kind":"ice","c":3}})");
    receive(R"({"type":"rtc","from":"p3","data":{"kind":"ice","c":4}})");
    const auto diags = sentOfType("rtc");
    // Three posts fail but two reports go out: the limit is kept per sender, so the second failure
    // for p2 is silent while p3 gets its own report.
    ASSERT_EQ(diags.size(), 2);
    EXPECT_EQ(diags[0].value("to"), "p2");
    EXPECT_EQ(diags[0].value("data"),
              (QJsonObject{{"diag", QJsonObject{{"state", "message perdu dans l'app (page d'appel en erreur)"}}}}));
    EXPECT_EQ(diags[1].value("to"), "p3");
    // 61 seconds take the clock past p2's minute, so its next failure is reported again and makes
    // the third frame.
    services.scheduler.advance(61);
    receive(R"({"type":"rtc","from":"p2","data":{"kind":"ice","c":5}})");
    EXPECT_EQ(sentOfType("rtc").size(), 3);
}

TEST_F(CallBridgeTest, DismantleLetsTheSessionGoOnlyWhenItOwnsThePage)
{
    makeBridge();
    join();
    session->setInCall(true);
    PageEnd second;
    // Building a second bridge on the session is enough to take the page's role from the first,
    // which stays alive but no longer owns it.
    auto newer = std::make_unique<CallBridge>(services.services(), *session, second.post());
    EXPECT_TRUE(newer->isSessionPage());

    // The older page says "leave" to its own page and changes nothing else.
    bridge->dismantle();
    EXPECT_EQ(page.types(), QStringList{"leave"});
    EXPECT_TRUE(session->inCall());
    EXPECT_TRUE(newer->isSessionPage());
    receive(R"({"type":"rtc","from":"p2","data":{"n":1}})");
    EXPECT_EQ(second.types(), QStringList{"rtc"});
    session->stopTemoin();
    EXPECT_EQ(second.types(), (QStringList{"rtc", "temoinStop"}));

    // The owner lets go of everything and reports not in the call.
    newer.reset();
    // Destroying the bridge does what dismantle() does: its page gets one last "leave".
    EXPECT_EQ(second.types(), (QStringList{"rtc", "temoinStop", "leave"}));
    EXPECT_FALSE(session->inCall());
    EXPECT_EQ(sentOfType("status").last(), (QJsonObject{{"type", "status"}, {"call", false}}));
    EXPECT_FALSE(session->hasCallPage());
    receive(R"({"type":"rtc","from":"p2","data":{"n":2}})");
    session->stopTemoin();
    // With no page attached, signalling and the stop request are dropped without an error, and the
    // page that left gets nothing more.
    EXPECT_EQ(second.types(), (QStringList{"rtc", "temoinStop", "leave"}));
    // A page message that was waiting for its turn is dropped with its bridge.
    makeBridge();
    // The message is left queued on purpose: the scheduler runs only after the bridge is gone, so
    // the queued work must not touch it.
    bridge->receive(R"({"type":"inCall","on":true})");
    bridge.reset();
    services.scheduler.runDue();
    EXPECT_FALSE(session->inCall());
}
