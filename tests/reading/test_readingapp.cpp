// The reading screen as the application opens it from the editor.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "reading/ui/readingscreenview.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

class ReadingAppTest : public ::testing::Test {
protected:
    ReadingAppTest()
        : application(
              services, [this] { return std::make_unique<ScriptStore>(services, folder.path()); },
              [this] {
                  return std::make_unique<UpdateCheck>(services, &network, QUrl(QStringLiteral("http://127.0.0.1:9/v")),
                                                       10);
              }),
          windows(services, application)
    {
        network.setProxy(QNetworkProxy::NoProxy);
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            services.scheduler.runDue();
        }
    }

    TempFolder folder;
    TestServices services;
    QNetworkAccessManager network;
    Application application;
    Windows windows;
};

TEST_F(ReadingAppTest, TheEditorOpensTheReadingScreenAndEscapeBringsItBack)
{
    MainWindow* window = windows.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ScriptDocument doc = application.store().create(QStringLiteral("À lire"));
    window->editor()->textEditor()->setPlainText(QStringLiteral("Bonjour à toutes et à tous"));
    settle();
    QTest::mouseClick(window->editor()->findChild<QPushButton*>(QStringLiteral("launchButton")), Qt::LeftButton);
    settle();
    auto* reading = window->findChild<ReadingScreenView*>();
    ASSERT_TRUE(reading);
    ASSERT_TRUE(reading->isVisible());
    EXPECT_EQ(reading->screen().engine().sourceText(), QStringLiteral("Bonjour à toutes et à tous"));

    // A larger text is kept with the script.
    QTest::keyClick(window->windowHandle(), Qt::Key_Plus, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(reading->screen().engine().fontSize(), 72);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->playingDocument());
    EXPECT_FALSE(window->findChild<ReadingScreenView*>());
    EXPECT_TRUE(window->editor()->isVisible());
    EXPECT_EQ(application.store().script(doc.id)->fontSize, 72);
    window->close();
}

TEST_F(ReadingAppTest, ANewRevisionOfTheStoreReplacesTheScreenAfterTheOldOneWent)
{
    MainWindow* window = windows.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    application.store().create(QStringLiteral("À lire"));
    window->editor()->textEditor()->setPlainText(QStringLiteral("Un texte partagé"));
    settle();
    QTest::mouseClick(window->editor()->findChild<QPushButton*>(QStringLiteral("launchButton")), Qt::LeftButton);
    settle();
    auto* first = window->findChild<ReadingScreenView*>();
    ASSERT_TRUE(first);

    // The new screen's session wiring is the one left in place.
    application.store().setExternalRevision(application.store().externalRevision() + 1);
    settle();
    ReadingScreenView* second = nullptr;
    for (auto* view : window->findChildren<ReadingScreenView*>())
        if (view != first)
            second = view;
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->screen().isShown());
    EXPECT_FALSE(first->screen().isShown());
    EXPECT_TRUE(application.session().onFollowPosition);
    EXPECT_TRUE(second->filtersKeys());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(application.session().onFollowPosition);
    window->close();
}

} // namespace
} // namespace lisorel::test
