// The reading screen as the application opens it from the editor.
#include "app/testapplication.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "reading/ui/readingscreenview.h"
#include "recording/ui/recordingsettingsview.h"
#include "session/ui/sharedsessionview.h"
#include "settings/ui/helpguideview.h"
#include "settings/ui/settingsview.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

// Opens a main window on test services and drives the reading screen with mouse clicks and key
// presses, as a user would. Tests begin with openReading, then act through key or through the
// window and the store.
class ReadingAppTest : public ::testing::Test {
protected:
    ReadingAppTest() : application(services, folder.path()), windows(services, application) {}
    // A main window whose editor has `text` in a new script "À lire", and the
    // reading screen its launch button opened.
    ReadingScreenView* openReading(const QString& text)
    {
        window = windows.openMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        doc = application.store().create(QStringLiteral("À lire"));
        window->editor()->textEditor()->setPlainText(text);
        settle();
        QTest::mouseClick(window->editor()->findChild<QPushButton*>(QStringLiteral("launchButton")), Qt::LeftButton);
        settle();
        auto* reading = window->findChild<ReadingScreenView*>();
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer. Callers therefore ASSERT the result before they use it.
        EXPECT_TRUE(reading && reading->isVisible());
        return reading;
    }
    void key(QWindow* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, Qt::Key(code), modifiers);
        settle();
    }
    // Alternates Qt's events with the scheduler's due work, since either can queue more of the
    // other; three rounds let short chains finish. A widget given to deleteLater may still be
    // there afterwards, which is why tests send the DeferredDelete events by hand.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            services.scheduler.runDue();
        }
    }

    // Declaration order is construction order: the application is built from the services and the
    // folder's path, and windows from the application. What a member is built from must stay above
    // it.
    TempFolder folder;
    TestServices services;
    TestApplication application;
    Windows windows;
    MainWindow* window = nullptr;
    ScriptDocument doc;
};

TEST_F(ReadingAppTest, TheEditorOpensTheReadingScreenAndEscapeBringsItBack)
{
    ReadingScreenView* reading = openReading(QStringLiteral("Bonjour à toutes et à tous"));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->screen().engine().sourceText(), QStringLiteral("Bonjour à toutes et à tous"));
    // No keyring dialog may take the reader's keys.
    EXPECT_TRUE(application.credentials().questionsHeld());

    // A larger text is kept with the script.
    key(window->windowHandle(), Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_EQ(reading->screen().engine().fontSize(), 72);
    key(window->windowHandle(), Qt::Key_Escape);
    // Escape ends the reading, but the widget may still wait for its deferred deletion. Sending
    // those events now lets the findChild below prove that it is gone and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->playingDocument());
    EXPECT_FALSE(window->findChild<ReadingScreenView*>());
    EXPECT_FALSE(application.credentials().questionsHeld());
    EXPECT_TRUE(window->editor()->isVisible());
    EXPECT_EQ(application.store().script(doc.id)->fontSize, 72);
    window->close();
}

TEST_F(ReadingAppTest, ANewRevisionOfTheStoreReplacesTheScreenAfterTheOldOneWent)
{
    ReadingScreenView* first = openReading(QStringLiteral("Un texte partagé"));
    ASSERT_TRUE(first);

    // The new screen's session wiring is the one left in place.
    application.store().setExternalRevision(application.store().externalRevision() + 1);
    settle();
    ReadingScreenView* second = nullptr;
    // The search also returns the old screen while its deletion is pending, so the new one is
    // found as the view that differs from `first`.
    for (auto* view : window->findChildren<ReadingScreenView*>())
        if (view != first)
            second = view;
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->screen().isShown());
    EXPECT_FALSE(first->screen().isShown());
    EXPECT_TRUE(application.session().hasShownScreen());
    EXPECT_TRUE(second->filtersKeys());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked again once the old screen's deletion has run: its teardown must not undo the session
    // wiring of the new screen.
    EXPECT_TRUE(application.session().hasShownScreen());
    window->close();
}

TEST_F(ReadingAppTest, ANewTextFromTheRoomIsReadWithoutAScreenForTheOldOne)
{
    ReadingScreenView* first = openReading(QStringLiteral("Le texte lu"));
    ASSERT_TRUE(first);
    SharedScript shared;
    shared.text = QStringLiteral("Le texte reçu");
    shared.hash = scriptHash(shared.text);
    shared.from = QStringLiteral("PAIR-1");
    window->applyRoomScript(shared, QStringLiteral("Léa"));

    // The screens made on the way are still there, going: none reads the old text.
    for (auto* view : window->findChildren<ReadingScreenView*>()) {
        // The first screen is left out because it was opened on the old text. No settle comes
        // before this loop, so a screen that was replaced at once can still be caught.
        if (view != first) {
            EXPECT_EQ(view->screen().engine().sourceText(), QStringLiteral("Le texte reçu"));
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto left = window->findChildren<ReadingScreenView*>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front()->screen().isShown());
    window->close();
}

TEST_F(ReadingAppTest, ARoomGoingBackToATextKeptHereIsReadAgain)
{
    ASSERT_TRUE(openReading(QStringLiteral("Le texte lu")));
    const auto shared = [](const QString& text, const QString& doc) {
        return SharedScript{.text = text, .hash = scriptHash(text), .from = QStringLiteral("PAIR-1"), .doc = doc};
    };
    // This identity is not that of the script opened here, whereas the second message carries
    // doc.sharedIdentity() with the original text. Together they make the room leave the local
    // script and come back to it.
    window->applyRoomScript(shared(QStringLiteral("Le texte reçu"), QStringLiteral("DOC-LEA")), QStringLiteral("Léa"));
    // The room goes back to the text read first, which this computer holds.
    window->applyRoomScript(shared(QStringLiteral("Le texte lu"), doc.sharedIdentity()), QStringLiteral("Léa"));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto left = window->findChildren<ReadingScreenView*>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front()->screen().isShown());
    EXPECT_EQ(left.front()->screen().engine().sourceText(), QStringLiteral("Le texte lu"));
    window->close();
}

TEST_F(ReadingAppTest, TheSettingsSheetAndTheHelpWindowKeepTheirKeys)
{
    windows.setContent(Windows::helpWindowID(),
                       [](const QString&) { return new HelpGuideView(QStringLiteral("1.0 (1)")); });
    ReadingScreenView* reading = openReading(QStringLiteral("Un texte à lire"));
    ASSERT_TRUE(reading);
    PrompterEngine& engine = reading->screen().engine();

    // The sheet's recording tab holds the recordings' settings; its Space is its own.
    key(window->windowHandle(), Qt::Key_S);
    auto* sheet = qobject_cast<SettingsView*>(reading->sheet());
    ASSERT_TRUE(sheet);
    sheet->setTab(SettingsTab::Recording);
    ASSERT_TRUE(sheet->content());
    // The tab's content may be the settings view itself or a wrapper around it. findChild looks at
    // descendants and not at the object it is called on, so both are tried.
    EXPECT_TRUE(qobject_cast<RecordingSettingsView*>(sheet->content())
                || sheet->content()->findChild<RecordingSettingsView*>());
    // Its "Séance" tab is the session panel.
    sheet->setTab(SettingsTab::Session);
    EXPECT_TRUE(qobject_cast<SharedSessionView*>(sheet->content())
                || sheet->content()->findChild<SharedSessionView*>());
    // Space may press a button that closes the sheet and destroys it. QPointer turns null in that
    // case, so the close button is clicked just when there is still a sheet.
    QPointer<SettingsView> sheetAlive(sheet);
    key(sheet->windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(engine.running());
    if (sheetAlive)
        sheet->closeButton()->click();
    settle();
    EXPECT_FALSE(reading->screen().activeSheet());

    // "?" opens the help window; its keys, Escape first, act there only.
    key(window->windowHandle(), Qt::Key_Question, Qt::ShiftModifier);
    HelpGuideView* help = nullptr;
    // Help has a window of its own, so the visible top-level widgets are searched and not the
    // children of the main window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* guide = top->findChild<HelpGuideView*>(); guide && top->isVisible())
            help = guide;
    ASSERT_TRUE(help);
    QWidget* helpWindow = help->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(helpWindow));
    // The test does not set the big timer, so its starting value is kept. T toggles it on the
    // reading screen; an unchanged value shows that the key stayed in the help window.
    const bool timer = engine.settings().showBigTimer();
    key(helpWindow->windowHandle(), Qt::Key_T);
    key(helpWindow->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(engine.settings().showBigTimer(), timer);
    EXPECT_FALSE(engine.running());
    QPointer<QWidget> helpAlive(helpWindow);
    key(helpWindow->windowHandle(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!helpAlive || !helpAlive->isVisible());
    EXPECT_TRUE(window->playingDocument());
    EXPECT_TRUE(reading->isVisible());

    // Back in the reading window, Escape leaves the reading.
    window->activateWindow();
    key(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(window->playingDocument());
    window->close();
}

} // namespace
} // namespace lisorel::test
