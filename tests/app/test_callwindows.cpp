// The main windows around the call: which one hosts the call panel, the témoin
// option driving the session, and the editor's session button and sheet.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/sessionsheet.h"
#include "callwindowsfixture.h"
#include "session/ui/callpanel.h"
#include "session/ui/sharedsessionview.h"
#include "support/faketransport.h"
#include "../session/webenginetest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace lisorel;

TEST_F(CallWindows, TheFirstWindowHostsTheCallAndAnotherTakesOverWhenItCloses)
{
    auto first = window();
    auto second = window();
    EXPECT_EQ(session().callWindow(), first->windowID());
    joinRoom();
    session().setCallPanelOpen(true);
    ASSERT_TRUE(first->callPanel());
    EXPECT_FALSE(second->callPanel());
    EXPECT_EQ(first->callPanel()->parentWidget(), first->centralWidget());

    first->close();
    EXPECT_EQ(session().callWindow(), second->windowID());
    EXPECT_FALSE(first->callPanel());
    ASSERT_TRUE(second->callPanel());
    EXPECT_TRUE(second->callPanel()->isVisible());

    // Its leave button closes it.
    second->callPanel()->leaveButton()->click();
    EXPECT_FALSE(session().callPanelOpen());
    EXPECT_FALSE(second->callPanel());
    second.reset();
    EXPECT_FALSE(session().callWindow());
}

TEST_F(CallWindows, TheTemoinOptionDrivesTheSessionOnceAndOpensTheCall)
{
    auto first = window();
    auto second = window();
    joinRoom();
    EXPECT_TRUE(session().setTemoinWanted(true));
    EXPECT_TRUE(session().temoinOn());
    EXPECT_TRUE(session().callPanelOpen()) << "the témoin needs the call page running";
    EXPECT_EQ(sentStatus(), (QList<QJsonObject>{{{"type", "status"}, {"temoin", true}}})) << "once for all windows";

    // Someone else films: the refusal turns the wish off again, which the
    // member's flag follows.
    session().setCallPanelOpen(false);
    session().setTemoinWanted(false);
    receive(SessionMessage{.type = "presence",
                           .members = QList<SessionMember>{{.id = "me", .name = "Moi"},
                                                           {.id = "p2", .name = "Léa", .temoin = true}}});
    transports.last().sent.clear();
    EXPECT_FALSE(session().setTemoinWanted(true));
    EXPECT_FALSE(session().temoinOn());
    EXPECT_EQ(session().temoinStatus(), "🎞 Léa filme déjà le témoin : une seule personne à la fois.");
    scheduler.runDue();
    EXPECT_EQ(services.defaults.boolean("call.temoin"), false);
    EXPECT_EQ(sentStatus(), (QList<QJsonObject>{{{"type", "status"}, {"temoin", false}}}));

    // With the option on, the call opens when the connection comes up.
    session().leave();
    session().setCallPanelOpen(false);
    session().setTemoinWanted(true);
    EXPECT_FALSE(session().callPanelOpen());
    joinRoom();
    EXPECT_TRUE(session().callPanelOpen());
}

TEST_F(CallWindows, TheSessionButtonAnnouncesTheTextAndOpensTheSheet)
{
    const ScriptDocument doc = addScript("Discours", "Bonjour à tous");
    store.reset(); // the application's own store reads the same folder
    auto w = window();
    application.store().setSelectedID(doc.id);
    EditorView* editor = w->editor();
    ASSERT_TRUE(editor);
    QPushButton* button = editor->sessionButton();
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "Séance à plusieurs");
    EXPECT_EQ(button->toolTip(), "Lire à deux (ou plus) à distance, le texte suit la personne qui lit");

    button->click();
    ASSERT_TRUE(session().localScript());
    EXPECT_EQ(session().localScript()->text, "Bonjour à tous");
    SessionSheet* sheet = editor->sessionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_EQ(sheet->closeButton()->text(), "Fermer");

    // Return in the code field joins and leaves the sheet open.
    auto* code = sheet->panel()->findChild<QLineEdit*>("codeField");
    code->setFocus();
    QTest::keyClicks(code, "k7p2qx");
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(session().roomCode(), "K7P2QX");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->closeButton()->text(), "Fermer (rester connecté)");
    transports.last().open();
    receive(SessionMessage{.type = "joined", .room = "K7P2QX", .you = "me"});
    EXPECT_EQ(button->text(), "Séance : K7P2QX");

    // Return elsewhere is the close button's; closing never leaves the séance.
    QPointer<SessionSheet> guard(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(!guard || !guard->isVisible());
    EXPECT_EQ(session().state().kind, SharedSession::State::Kind::Connected);
}
