// The main windows around the call: which one hosts the call panel, the témoin
// option driving the session, and the editor's session button and sheet.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/sessionsheet.h"
#include "callwindowsfixture.h"
#include "session/ui/callpanel.h"
#include "session/ui/sharedsessionview.h"
#include "support/accessibility.h"
#include "support/faketransport.h"
#include "../session/webenginetest.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace lisorel;

// The session keeps the id of one hosting window, and the panel follows it. Closing the host moves
// that id while the session's call panel stays open, so the next window must build a panel without
// being asked.
TEST_F(CallWindows, TheFirstWindowHostsTheCallAndAnotherTakesOverWhenItCloses)
{
    // Creation order matters here: the window built first becomes the host, and the second only
    // gets the call once the first one closes.
    auto first = window();
    auto second = window();
    EXPECT_EQ(session().callWindow(), first->windowID());
    joinRoom();
    session().setCallPanelOpen(true);
    ASSERT_TRUE(first->callPanel());
    EXPECT_FALSE(second->callPanel());
    EXPECT_EQ(first->callPanel()->parentWidget(), first->centralWidget());

    // The window is closed but not destroyed, so it can still be asked for its panel. The handover
    // therefore has to come from the close itself, not from the destructor.
    first->close();
    EXPECT_EQ(session().callWindow(), second->windowID());
    EXPECT_FALSE(first->callPanel());
    ASSERT_TRUE(second->callPanel());
    EXPECT_TRUE(second->callPanel()->isVisible());

    // Its leave button closes it.
    second->callPanel()->leaveButton()->click();
    // The button has to clear the session's flag and not just remove the widget, since the flag is
    // what the windows follow.
    EXPECT_FALSE(session().callPanelOpen());
    EXPECT_FALSE(second->callPanel());
    // The first window object still exists, though closed. An empty host id shows that a closed
    // window is not picked again.
    second.reset();
    EXPECT_FALSE(session().callWindow());
}

TEST_F(CallWindows, TheTemoinOptionDrivesTheSessionOnceAndOpensTheCall)
{
    // Two windows share the one session, so a status sent by each window would show up as two
    // entries in the list compared below.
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
    // The wish is switched off before Léa's flag arrives, so that the next request starts from off
    // and can be refused.
    session().setTemoinWanted(false);
    receive(SessionMessage{.type = "presence",
                           .members = QList<SessionMember>{{.id = "me", .name = "Moi"},
                                                           {.id = "p2", .name = "Léa", .temoin = true}}});
    // Drops what the steps above sent, so the list compared after the refusal holds only statuses
    // sent from here on.
    transports.last().sent.clear();
    EXPECT_FALSE(session().setTemoinWanted(true));
    EXPECT_FALSE(session().temoinOn());
    EXPECT_EQ(session().temoinStatus(), "🎞 Léa filme déjà le témoin : une seule personne à la fois.");
    // The scheduler is driven by the test: work put off by the refusal runs only now, so the
    // stored option and the sent status are checked after this call.
    scheduler.runDue();
    EXPECT_EQ(services.defaults.boolean("call.temoin"), false);
    EXPECT_EQ(sentStatus(), (QList<QJsonObject>{{{"type", "status"}, {"temoin", false}}}));

    // With the option on, the call opens when the connection comes up.
    session().leave();
    // The panel is closed and the session left before the wish is made. Without a connection the
    // wish is kept but opens nothing; joining then opens the panel.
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
    // One click does two things: it hands the editor's text to the session, even before any room
    // is joined, and it opens the sheet.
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
    // The code typed as "k7p2qx" is held in capitals, and it is known as soon as Return is
    // pressed, before the transport has opened.
    EXPECT_EQ(session().roomCode(), "K7P2QX");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->closeButton()->text(), "Fermer (rester connecté)");
    transports.last().open();
    receive(SessionMessage{.type = "joined", .room = "K7P2QX", .you = "me"});
    EXPECT_EQ(button->text(), "Séance : K7P2QX");

    // Return elsewhere is the close button's; closing never leaves the séance.
    QPointer<SessionSheet> guard(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    // Closing may delete the sheet. The guarded pointer then reads null instead of dangling, so a
    // deleted sheet and a hidden one both count as closed.
    EXPECT_TRUE(!guard || !guard->isVisible());
    EXPECT_EQ(session().state().kind, SharedSession::State::Kind::Connected);
}

namespace {

// What the sheet does not show whole: a part wider than its window, a button or
// a label out of its visible width, or shorter than it needs.
QStringList cutParts(const SessionSheet* sheet)
{
    const auto* scroll = sheet->findChild<QScrollArea*>();
    const QWidget* content = scroll->widget();
    QStringList cut;
    // The first test catches content that cannot shrink to the viewport, the second content that
    // was not fitted to it, whether wider or narrower.
    if (content->minimumSizeHint().width() > scroll->viewport()->width()
        || content->width() != scroll->viewport()->width())
        cut << QStringLiteral("wider than the sheet");
    // Only the width is limited to the viewport. The full content height counts as visible,
    // because a part further down can be reached by scrolling.
    const QRect visible(0, 0, scroll->viewport()->width(), content->height());
    for (const QWidget* widget : sheet->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        // Visibility is asked relative to the sheet, so parts hidden on purpose are skipped
        // whether or not the sheet itself is on screen.
        if ((!label && !button) || !widget->isVisibleTo(sheet))
            continue;
        const QString name = label ? label->text() : widget->objectName();
        // Positions are taken in the content's coordinates, so the scroll position does not
        // matter. With a viewport 400 wide, a button 40 wide at x = 380 would be reported.
        if (!visible.contains(QRect(widget->mapTo(content, QPoint(0, 0)), widget->size())))
            cut << name + QStringLiteral(": outside");
        // The height a wrapped label needs depends on the width it was given, which its minimum
        // size hint does not reflect.
        const int needed = label && label->wordWrap() ? label->heightForWidth(label->width())
                                                      : widget->minimumSizeHint().height();
        if (widget->height() < needed)
            cut << name + QStringLiteral(": too short");
    }
    return cut;
}

} // namespace

TEST_F(CallWindows, EveryVisibleControlOfTheSessionSheetHasAnAccessibleName)
{
    const ScriptDocument doc = addScript("Discours", "Bonjour à tous");
    store.reset();
    application.store().setSelectedID(doc.id);
    auto w = window();
    // The pass without a séance has to come first, since nothing leaves the room after the join.
    for (const bool inSeance : {false, true}) {
        SCOPED_TRACE(inSeance);
        if (inSeance)
            joinRoom({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .call = true, .rec = true}});
        w->editor()->openSessionSheet();
        SessionSheet* sheet = w->editor()->sessionSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_EQ(test::unnamedControls(sheet).join(QLatin1Char('\n')).toStdString(), "");
    }
}

TEST_F(CallWindows, TheSessionSheetShowsItsTopWhenTheSeanceEnds)
{
    const ScriptDocument doc = addScript("Discours", "Bonjour à tous");
    store.reset();
    application.store().setSelectedID(doc.id);
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // Each pass ends the séance, so each builds its own window and joins again.
    for (const Case& c :
         {Case{"left", [this] { session().leave(); }},
          Case{"ended by the relay", [this] { receive(SessionMessage{.type = "error", .code = "room_full"}); }}}) {
        SCOPED_TRACE(c.what);
        auto w = window();
        joinRoom({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .call = true, .rec = true}});
        w->editor()->openSessionSheet();
        SessionSheet* sheet = w->editor()->sessionSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // A low sheet, scrolled down to "Quitter la séance".
        sheet->resize(sheet->width(), 260);
        auto* scroll = sheet->findChild<QScrollArea*>();
        QScrollBar* bar = scroll->verticalScrollBar();
        // The scroll range grows as the layout settles. Waiting for more than 200 makes sure that
        // the sheet is really scrolled away from its top before the séance ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 200; }, 5000));
        bar->setValue(bar->maximum());
        c.end();
        (void)QTest::qWaitFor([&] { return bar->value() == 0; }, 5000);
        // Mapped to the viewport, the rectangle moves with the scrolling: a button at y = 12 in
        // the content, scrolled by 200, lands at y = -188 and fails the check. The result of the
        // wait is dropped, so this check decides.
        const QRect close(sheet->closeButton()->mapTo(scroll->viewport(), QPoint(0, 0)), sheet->closeButton()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(close));
        sheet->close();
    }
}

TEST_F(CallWindows, ALongNameWrapsInsideTheSessionSheet)
{
    const ScriptDocument doc = addScript("Discours", "Bonjour à tous");
    store.reset();
    application.store().setSelectedID(doc.id);
    // The longest name the relay passes on, with spaces and as one word.
    const QString spaced = QStringLiteral("Marie-Christine Éléonore ").repeated(4).left(99) + QLatin1Char('s');
    for (const QString& name : {spaced, QString(100, QLatin1Char('W'))}) {
        SCOPED_TRACE(name.toStdString());
        // The repeated piece has 25 characters, so four make 100 and end in a space. Keeping 99
        // cuts that space and the added "s" brings the name back to 100, ending in a letter.
        ASSERT_EQ(name.size(), 100);
        auto w = window();
        joinRoom({{.id = "me", .name = "Moi"}, {.id = "p2", .name = name, .reading = true, .call = true, .rec = true}});
        w->editor()->openSessionSheet();
        SessionSheet* sheet = w->editor()->sessionSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Both messages arrive while the sheet is open, so its layout has to adapt to the change
        // and not only be right at opening.
        receive(SessionMessage{.type = "script", .text = "Son texte", .hash = scriptHash("Son texte"), .from = "p2"});
        receive(SessionMessage{.type = "temoin", .from = "p2", .temoin = "fedcba9876543210fedcba9876543210"});
        // The cut check walks the sheet's children, so it covers the close button only if that
        // button is among them.
        ASSERT_TRUE(sheet->findChildren<QAbstractButton*>().contains(sheet->closeButton()));
        // Layouts settle through posted events.
        (void)QTest::qWaitFor([&] { return cutParts(sheet).isEmpty(); }, 5000);
        // Measured again after the wait, so that a failure lists the parts still cut when time ran
        // out.
        const QStringList cut = cutParts(sheet);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        session().leave();
    }
}
