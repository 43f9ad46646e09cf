// A picture of a main window in a séance of two through the real relay: the
// session sheet open over the editor, the call panel showing the other member's
// (fake) camera. Kept under $LISOREL_SCREENS_DIR.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "callrelay.h"
#include "script/rtf.h"
#include "seanceapplication.h"
#include "session/ui/callpanel.h"
#include "session/ui/callview.h"
#include "support/screens.h"
#include "support/testsupport.h"
#include "webenginetest.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

TEST(CallScreens, AMainWindowInASeanceOfTwoWithTheSheetAndTheCall)
{
    useTestWebEngine();
    CallRelay relay;
    if (!relay.isRunning())
        GTEST_SKIP() << "the relay program is not built, or openssl is missing";

    TempFolder folder;
    SeanceApplication seance(folder.path(), relay.relayURL(), QStringLiteral("Ana"));
    const Services& services = seance.services;
    Application& application = seance.application;
    ScriptDocument doc = application.store().create(QStringLiteral("Discours du matin"));
    doc.rtfData = rtfData(AttributedText::plain(QStringLiteral(
        "MARIE : Bonjour à toutes et à tous.\nPAUL : Merci d'être venus si nombreux ce matin.\nMARIE : Commençons.")));
    application.store().saveNow(doc);
    application.store().setSelectedID(doc.id);

    MainWindow window(services, application);
    window.callPage = relay.pageURL();
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Bob joins from another computer; his call view is out of the picture.
    auto bob = relay.member("Bob");
    SharedSession& session = application.session();
    session.connect();
    ASSERT_TRUE(waitUntil([&] { return session.roomCode().has_value(); }));
    bob->session->join(*session.roomCode());
    ASSERT_TRUE(waitUntil([&] { return session.members().size() == 2; }));
    CallView bobView(bob->services(), *bob->session, relay.pageURL());
    bobView.move(1200, 800);
    bobView.resize(360, 240);
    bobView.show();

    session.setCallPanelOpen(true);
    ASSERT_TRUE(window.callPanel());
    CallView* anaView = window.callPanel()->callView();
    ASSERT_TRUE(waitUntil(
        [&] { return connectedCallPeers(anaView->page()) == 1 && connectedCallPeers(bobView.page()) == 1; }, 30000));
    // Frames of the fake camera have arrived once the video knows its size.
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(anaView->page(), "document.querySelector('.tile[data-peer] video').videoWidth").toInt() > 0;
    }, 15000));
    const QImage panel = captureScreen(&window, QStringLiteral("call-panel"), ScreenArea::Frame);
    EXPECT_TRUE(looksDrawn(panel));

    window.editor()->openSessionSheet();
    ASSERT_TRUE(window.editor()->sessionSheet());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.editor()->sessionSheet()));
    const QImage sheet = captureScreen(&window, QStringLiteral("call-session-sheet"), ScreenArea::Frame);
    EXPECT_TRUE(looksDrawn(sheet));
    EXPECT_NE(sheet, panel) << "the sheet shows over the window";
}
