// The call panel opening in a main window on a real display with a window
// manager: the web view makes the window take a new native window, and what
// was shown over the old one must stay over the new one.
#include "app/ui/editorview.h"
#include "app/ui/sessionsheet.h"
#include "callwindowsfixture.h"
#include "session/ui/callpanel.h"
#include "session/ui/sharedsessionview.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

using namespace lisorel::test;

namespace {

// True when the window manager stacks `upper` above `lower`.
bool stackedAbove(WId upper, WId lower)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(5000);
    QList<WId> bottomToTop;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = id.globalMatch(QString::fromLatin1(xprop.readAllStandardOutput())); it.hasNext();)
        bottomToTop.append(WId(it.next().captured().toULongLong(nullptr, 16)));
    const qsizetype below = bottomToTop.indexOf(lower);
    return below >= 0 && bottomToTop.indexOf(upper) > below;
}

} // namespace

TEST_F(CallWindows, TheSessionSheetStaysOverItsWindowWhenTheCallOpens)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display with a window manager";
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
    ASSERT_NE(w->winId(), before) << "the window kept its native window: nothing to check";
    spinUntil([&] { return stackedAbove(sheet->winId(), w->winId()) && QApplication::activeWindow() == sheet; },
              5000);

    EXPECT_TRUE(stackedAbove(sheet->winId(), w->winId())) << "the sheet went behind its window";
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowHandle()->transientParent(), w->windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), sheet);
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);
}
