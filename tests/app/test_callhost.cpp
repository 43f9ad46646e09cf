// The call panel opening in a main window on a real display with a window
// manager: the web view makes the window take a new native window, and what
// was shown over the old one must stay over the new one.
#include "app/ui/editorview.h"
#include "app/ui/sessionsheet.h"
#include "callwindowsfixture.h"
#include "session/ui/callpanel.h"
#include "session/ui/sharedsessionview.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace lisorel::test;

TEST_F(CallWindows, TheSessionSheetStaysOverItsWindowWhenTheCallOpens)
{
    const ScriptDocument doc = addScript("Discours", "Bonjour à tous");
    store.reset();
    auto w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    application.store().setSelectedID(doc.id);
    joinRoom();
    w->editor()->sessionButton()->click();
    SessionSheet* sheet = w->editor()->sessionSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const WId before = w->winId();

    sheet->panel()->findChild<QPushButton*>("joinCallButton")->click();
    ASSERT_TRUE(w->callPanel());
    // The web view's surface asks for a new native window, at once or once its
    // page starts.
    spinUntil([&] { return w->winId() != before; }, 5000);
    spinUntil([&] { return QApplication::activeWindow() == sheet; }, 5000);

    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowHandle()->transientParent(), w->windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), sheet);
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);
}
