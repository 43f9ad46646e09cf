/*
 * Drives the application's windows inside the test process and checks the ways to the help: the
 * editor's button, the reading screen's action and a key pressed in the script list. The fixture
 * gives each test its own folder, services and application, and registers the help window's
 * content, so that opening its ID builds a HelpGuideView. The last test looks at the card inside
 * the editor instead.
 */
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/scriptlistview.h"
#include "app/ui/windows.h"
#include "reading/readingscreen.h"
#include "reading/ui/readingscreenview.h"
#include "settings/ui/helpguideview.h"
#include "settings/ui/helppanelview.h"
#include "support/testservices.h"
#include "support/testsupport.h"
#include "testapplication.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

// The application's windows with the help window's content as the program gives it.
class HelpWindows : public ::testing::Test {
protected:
    HelpWindows() : application(services, folder.path()), windows(services, application)
    {
        windows.setContent(Windows::helpWindowID(),
                           [](const QString&) { return new HelpGuideView(appVersionString()); });
    }
    // The click does not hand the window back, so open is called with the same ID to get at the
    // widget. Gives null when there is no window or no HelpGuideView in it.
    HelpGuideView* openHelp(MainWindow* main)
    {
        QTest::mouseClick(main->editor()->findChild<QPushButton*>(QStringLiteral("helpWindowButton")), Qt::LeftButton);
        QWidget* window = windows.open(Windows::helpWindowID());
        return window ? window->findChild<HelpGuideView*>() : nullptr;
    }

    // The order matters: application is built from services and folder, and windows from
    // application. Destruction runs backwards, so the windows go before what they refer to.
    test::TempFolder folder;
    test::TestServices services;
    test::TestApplication application;
    Windows windows;
};

TEST_F(HelpWindows, TheEditorOpensOneFloatingHelpWindowThatStartsOverAtEachOpening)
{
    MainWindow* main = windows.openMainWindow();
    HelpGuideView* help = openHelp(main);
    ASSERT_NE(help, nullptr);
    QWidget* window = help->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Aide"));
    EXPECT_EQ(window->size(), QSize(780, 600));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(help->findChild<QLabel*>(QStringLiteral("helpVersion"))->text().startsWith(
        QStringLiteral("Version ") + appVersionString()));
    // Asked again, the same window comes forward.
    EXPECT_EQ(openHelp(main), help);

    // Moving away from the first section makes the later check on Start meaningful: a window
    // merely hidden and shown again would still be on Derush.
    help->setSection(HelpSection::Derush);
    QTest::keyClick(help, Qt::Key_Escape);
    // Deletions queued with deleteLater are carried out here, so a closed window waiting for its
    // deletion is gone before openHelp looks for one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HelpGuideView* again = openHelp(main);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->section(), HelpSection::Start);
    // The main window's own windows are not above everything.
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The reading screen asks its window for the help and for its exit.
TEST_F(HelpWindows, TheReadingScreenOpensTheHelpWindowAndGoesBackToTheText)
{
    MainWindow* main = windows.openMainWindow();
    ScriptDocument script = application.store().create(QStringLiteral("Essai"));
    main->openReadingScreen(script);
    auto* reading = main->findChild<ReadingScreenView*>();
    ASSERT_NE(reading, nullptr);
    ASSERT_TRUE(main->playingDocument());

    // Searches the top-level windows, since the help is a window of its own and not part of main.
    // Hidden windows do not count.
    const auto helpShown = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->findChild<HelpGuideView*>())
                return true;
        return false;
    };
    ASSERT_FALSE(helpShown());
    reading->screen().perform(ReadingAction::OpenHelp);
    EXPECT_TRUE(helpShown());

    reading->screen().perform(ReadingAction::Exit);
    EXPECT_FALSE(main->playingDocument()) << "back to the text";
}

TEST_F(HelpWindows, CtrlQuestionMarkOpensTheHelpFromTheScriptListToo)
{
    MainWindow* main = windows.openMainWindow();
    // A widget gets the keyboard focus only in the active window; without this wait focusWidget()
    // could be null below.
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QWidget* list = main->scriptList();
    list->setFocus();
    // The focus may land on the list itself or on a widget inside it, and the key goes to
    // whichever has it.
    ASSERT_TRUE(list->hasFocus() || list->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Question, Qt::ControlModifier);
    bool shown = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown = shown || (window->isVisible() && window->findChild<HelpGuideView*>());
    EXPECT_TRUE(shown);
}

TEST_F(HelpWindows, TheEditorShowsTheFirstStepsCard)
{
    MainWindow* main = windows.openMainWindow();
    auto* card = main->editor()->findChild<HelpPanelView*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_LE(card->height(), HelpPanelView::maximumPanelHeight);
    card->setShowAllShortcuts(true);
    EXPECT_EQ(services.defaults.value(HelpPanelSettings::showAllShortcutsKey), QJsonValue(true));
}

} // namespace
} // namespace lisorel
