// Two members in a call through the real relay: each a session with its call
// view on the relay's own call page over https, camera and microphone faked by
// the web engine but granted through the application.
#include "callrelay.h"
#include "webenginetest.h"

#include "session/callbridge.h"
#include "session/ui/callview.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

int peerTiles(CallView& view)
{
    return evaluate(view.page(), "document.querySelectorAll('.tile[data-peer]').length").toInt();
}

} // namespace

TEST(CallThroughTheRelay, TwoPagesJoinConnectAndOneLeaving)
{
    useTestWebEngine();
    CallRelay relay;
    if (!relay.isRunning())
        GTEST_SKIP() << "the relay program is not built, or openssl is missing";
    auto ana = relay.member("Ana");
    // A name is text, never markup, on the page too.
    auto bob = relay.member("<b>Bob</b>");
    ASSERT_TRUE(CallRelay::meet(*ana, {bob.get()}));

    auto anaView = std::make_unique<CallView>(ana->services(), *ana->session, relay.pageURL());
    CallView bobView(bob->services(), *bob->session, relay.pageURL());
    anaView->resize(400, 300);
    bobView.resize(400, 300);
    anaView->show();
    bobView.show();

    ASSERT_TRUE(waitUntil([&] { return anaView->bridge().isReady() && bobView.bridge().isReady(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return ana->session->inCall() && bob->session->inCall(); }, 30000));
    // Each session told the relay, and each sees the other in the call.
    ASSERT_TRUE(waitUntil(
        [&] { return ana->session->othersInCall().size() == 1 && bob->session->othersInCall().size() == 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return connectedCallPeers(anaView->page()) == 1 && connectedCallPeers(bobView.page()) == 1; }, 30000));
    EXPECT_EQ(evaluate(anaView->page(), "document.querySelector('.tile[data-peer] figcaption').textContent"),
              QVariant("<b>Bob</b>"));
    EXPECT_EQ(evaluate(anaView->page(), "document.querySelectorAll('#tiles b').length"), QVariant(0));
    // The longest name the relay passes on, of one word or of several, is shown whole inside its tile.
    for (const QString& name :
         {QString(100, QLatin1Char('W')), QStringLiteral("Marie-Christine Éléonore ").repeated(4)}) {
        EXPECT_TRUE(evaluate(anaView->page(),
                             "(() => { const c = document.querySelector('.tile[data-peer] figcaption');"
                             " c.textContent = '"
                                 + name
                                 + "'; const t = c.parentElement.getBoundingClientRect();"
                                   " const r = c.getBoundingClientRect(); return c.scrollWidth <= c.clientWidth"
                                   " && c.scrollHeight <= c.clientHeight && r.left >= t.left && r.right <= t.right"
                                   " && r.top >= t.top; })()")
                        .toBool())
            << name.toStdString();
    }

    // This relay keeps no témoins: the page says so, the rest of the témoin's
    // messages change nothing, and the call goes on.
    const QString failed = QStringLiteral("⚠︎ Témoin : ce serveur ne garde pas de témoins, le témoin est perdu.");
    ASSERT_TRUE(ana->session->startTemoin("Titre", "Ana", "Le texte", [] { return qint64(3); }));
    ASSERT_TRUE(waitUntil([&] { return ana->session->temoinStatus() != "● Témoin en cours"; }, 30000));
    EXPECT_EQ(ana->session->temoinStatus(), failed);
    ana->session->stopTemoin();
    EXPECT_EQ(connectedCallPeers(anaView->page()), 1);
    EXPECT_EQ(ana->session->temoinStatus(), failed);

    // Ana's call view goes: her page says goodbye, and Bob's page closes its
    // connection with her.
    anaView.reset();
    EXPECT_FALSE(ana->session->inCall());
    ASSERT_TRUE(waitUntil([&] { return peerTiles(bobView) == 0; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return bob->session->othersInCall().isEmpty(); }));
    EXPECT_TRUE(bob->session->inCall()) << "Bob stays in the call alone";
}
