/*
 * Drives main windows through clicks, keys and close events, over a script store kept in a test
 * folder. StoreFixture supplies the services, the folder and a scheduler whose time moves when a
 * test advances it; AppWindows adds the application with its shared models, and WindowSet the
 * Windows object that opens and counts windows. What was saved is checked by reading the folder
 * with a second store. Alerts are modal, so the tests that expect them start a repeating timer
 * first, which notes each one and answers it.
 */
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/scriptlistview.h"
#include "app/ui/windows.h"
#include "appfixture.h"
#include "support/accessibility.h"
#include "support/localhttpserver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

using namespace lisorel;

// The application with its store in a test folder and an update check that
// talks to nobody.
class AppWindows : public StoreFixture {
protected:
    // The application writes to the fixture's own folder, so a second ScriptStore on that path
    // reads what it saved.
    AppWindows() : application(services, folder.path()) {}
    std::unique_ptr<MainWindow> window()
    {
        // The caller owns the window. As a local of the test it goes before the fixture's
        // application, to which it holds on.
        auto w = std::make_unique<MainWindow>(services, application);
        w->show();
        return w;
    }

    test::TestApplication application;
};

TEST_F(AppWindows, ModelsAreMadeOnFirstUseAndShared)
{
    // Making the application makes neither model; the first window brings both into being and the
    // second finds them there.
    EXPECT_EQ(application.storesMade, 0);
    EXPECT_EQ(application.updatesMade, 0);
    auto first = window();
    auto second = window();
    EXPECT_EQ(application.storesMade, 1);
    EXPECT_EQ(application.updatesMade, 1);
    application.store().create(QStringLiteral("Partagé"));
    // One script created through the store has to reach both windows, which shows that they listen
    // to the same store and don't keep lists of their own.
    EXPECT_EQ(first->scriptList()->list()->count(), second->scriptList()->list()->count());
    EXPECT_EQ(first->editor()->scriptID(), second->editor()->scriptID());
}

TEST_F(AppWindows, TheEditorFollowsTheSelectionAndNothingSelectedShowsAucunScript)
{
    auto w = window();
    ScriptStore& s = application.store();
    const ScriptDocument one = s.create(QStringLiteral("Un"));
    EditorView* editorOfOne = w->editor();
    ASSERT_TRUE(editorOfOne);
    // A created script becomes the selected one, so the editor changes without a click in the
    // list.
    EXPECT_EQ(editorOfOne->scriptID(), one.id);
    const ScriptDocument two = s.create(QStringLiteral("Deux"));
    ASSERT_TRUE(w->editor());
    EXPECT_EQ(w->editor()->scriptID(), two.id);

    s.setSelectedID(std::nullopt);
    EXPECT_EQ(w->editor(), nullptr);
    auto* detail = w->findChild<QStackedWidget*>(QStringLiteral("detail"));
    EXPECT_EQ(detail->currentWidget()->objectName(), QStringLiteral("emptyDetail"));
    EXPECT_TRUE(detail->currentWidget()->findChild<QLabel*>());

    // A raised external revision rebuilds the editor of the same script.
    s.setSelectedID(one.id);
    // The old editor is compared by address and not used again, since the rebuild replaces it.
    EditorView* before = w->editor();
    s.setExternalRevision(s.externalRevision() + 1);
    EXPECT_NE(w->editor(), before);
    EXPECT_EQ(w->editor()->scriptID(), one.id);
}

TEST_F(AppWindows, TheUpdateBannerShowsTheVersionAsPlainTextUntilDismissed)
{
    auto w = window();
    auto second = window();
    QFrame* banner = w->updateBanner();
    EXPECT_FALSE(banner->isVisible());
    // The version comes from outside, so it holds markup here: the tags must appear as written.
    // With Qt's automatic text format a label would take them for rich text.
    application.update().setAvailable(QStringLiteral("<b>2.1</b> (57)"));
    EXPECT_TRUE(banner->isVisible());
    auto* version = banner->findChild<QLabel*>(QStringLiteral("updateVersion"));
    EXPECT_EQ(version->text(), QStringLiteral("<b>2.1</b> (57)"));
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->accessibleName(),
              QStringLiteral("Nouvelle version <b>2.1</b> (57) disponible (tu as la ") + appVersionString()
                  + QStringLiteral(")."));

    std::vector<QUrl> opened;
    // Replaces the opening of links, so the click is recorded and no browser starts.
    w->openURL = [&](const QUrl& url) { opened.push_back(url); };
    QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], UpdateCheck::downloadURL());

    QTest::mouseClick(banner->findChild<QToolButton*>(QStringLiteral("dismissUpdateButton")), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    // The dismissal is kept in the shared update model, not in the window, so the other window's
    // banner closes too.
    EXPECT_FALSE(second->updateBanner()->isVisible());
    // An even newer build later keeps the banner closed for this process.
    application.update().setAvailable(QStringLiteral("2.2 (60)"));
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(AppWindows, NoticesLastFourSecondsAndOldTimersOnlyClearTheirOwnText)
{
    auto w = window();
    // "un" is shown at 0 and "deux" at 2 seconds. At 4 the first timer finds another text and
    // leaves it; at 6 the second clears its own.
    w->showNotice(QStringLiteral("un"));
    scheduler.advance(2);
    w->showNotice(QStringLiteral("deux"));
    scheduler.advance(2);
    EXPECT_EQ(w->notice(), QStringLiteral("deux"));
    scheduler.advance(2);
    EXPECT_EQ(w->notice(), QString());

    // The timers compare texts, not showings: the same words shown again at 3 seconds are cleared
    // at 4 by the first timer, after one second and not four.
    w->showNotice(QStringLiteral("trois"));
    scheduler.advance(3);
    w->showNotice(QStringLiteral("trois"));
    scheduler.advance(1);
    EXPECT_EQ(w->notice(), QString());
}

TEST_F(AppWindows, TheWindowNarrowsFreelyAndNoStatusTextWidensIt)
{
    auto w = window();
    EditorView* editor = w->editor();
    // No control is cut at a side: each lies across within every widget that holds it.
    const auto fits = [&] {
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
            // Asked relative to the window, so buttons hidden within it are left out, as they may
            // lie anywhere.
            if (!button->isVisibleTo(w.get()))
                continue;
            // Climbs from the button to the window, since a widget clips its children: a button
            // can lie inside its direct parent and still be cut by a holder further up.
            for (QWidget* holder = button->parentWidget(); holder; holder = holder->parentWidget()) {
                const int left = button->mapTo(holder, QPoint()).x();
                if (left < 0 || left + button->width() > holder->width())
                    return false;
                if (holder == w.get())
                    break;
            }
        }
        return true;
    };
    for (int width : {1100, 860, 700}) {
        w->resize(width, 700);
        QApplication::processEvents();
        // resize() can't go below a window's minimum width, so this also shows that the minimum is
        // no more than 700.
        EXPECT_EQ(w->width(), width);
        // The layout may settle over several events, so the condition is tried again for a while
        // and not just once.
        EXPECT_TRUE(QTest::qWaitFor(fits, 5000)) << width;
    }
    // Typing brings up a long status text. In a plain label it would raise the window's minimum
    // width, and a window of 700 would be pushed wider.
    typeText(editor->textEditor(), QStringLiteral("Bonjour"));
    QApplication::processEvents();
    ASSERT_EQ(editor->findChild<QLabel*>(QStringLiteral("saveStatusText"))->text(),
              QStringLiteral("Modifications non enregistrées"));
    EXPECT_EQ(w->width(), 700);
    EXPECT_TRUE(QTest::qWaitFor(fits, 5000));
}

TEST_F(AppWindows, QuittingWritesPendingEdits)
{
    auto w = window();
    const ScriptDocument doc = application.store().create(QStringLiteral("Vite"));
    typeText(w->editor()->textEditor(), QStringLiteral("pas encore écrit"));
    // The scheduler isn't advanced, so the save delay hasn't run out and prepareToQuit() is what
    // has to write the text.
    ASSERT_TRUE(application.store().isPending(doc.id));
    application.prepareToQuit();
    ScriptStore again(services, folder.path());
    EXPECT_EQ(attributedFromRTF(again.script(doc.id)->rtfData).string(), QStringLiteral("pas encore écrit"));
}

TEST_F(AppWindows, ScriptsMadeInTheWindowSurviveARestart)
{
    // Declared outside the block because the window must be gone, as after a restart, when the
    // second store reads the folder.
    QUuid id;
    {
        auto w = window();
        ScriptListView* list = w->scriptList();
        // Keyboard focus belongs to the active window; without this the check of hasFocus() below
        // could fail for an editor that did ask for it.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("newScriptButton")), Qt::LeftButton);
        id = *application.store().selectedID();
        // The new script's editor is ready for typing.
        EXPECT_TRUE(w->editor()->textEditor()->hasFocus());
        list->startRename(id);
        list->row(id)->findChild<QLineEdit*>(QStringLiteral("renameField"))->setText(QStringLiteral("Allocution"));
        // Return is what takes the new title; setText() merely fills the field.
        QTest::keyClick(list->row(id)->findChild<QLineEdit*>(QStringLiteral("renameField")), Qt::Key_Return);
        QTextEdit* text = w->editor()->textEditor();
        typeText(text, QStringLiteral("Mesdames et messieurs"));
        text->selectAll();
        // The style goes to the selection, so the whole text is selected before the click.
        QTest::mouseClick(w->editor()->findChild<QToolButton*>(QStringLiteral("italicButton")), Qt::LeftButton);
        // Lets the save delay run out while the window still exists, so the title, text and style
        // are on disk for the second store.
        scheduler.advance(ScriptStore::kSaveDelay);
    }
    ScriptStore again(services, folder.path());
    const auto doc = again.script(id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->title, QStringLiteral("Allocution"));
    const AttributedText text = attributedFromRTF(doc->rtfData);
    EXPECT_EQ(text.string(), QStringLiteral("Mesdames et messieurs"));
    // `font` may be absent, so it is tested before it is read. Character 2 lies well within the
    // text that was made italic.
    EXPECT_TRUE(text.attributesAt(2).font && text.attributesAt(2).font->italic);
}

class WindowSet : public AppWindows {
protected:
    WindowSet() : windows(services, application) {}
    // A member of the derived class, so it is destroyed before the application it was given.
    Windows windows;
};

TEST_F(WindowSet, WhatLoadingFoundIsToldOnceOverTheFirstMainWindow)
{
    // A damaged index beside a script's file, and a library with a bad entry.
    const QUuid lost = QUuid::createUuid();
    // The index breaks off in the middle of its entry, so it isn't valid JSON, but the id and
    // title can still be read from it. The title is expected back on the script below.
    test::writeFile(folder.path() + "/index.json", "[{\"id\":\"" + uuidText(lost).toUtf8() + "\",\"title\":\"Perdu\",\"createdAt\":7");
    test::writeFile(store->rtfPath(lost), rtfData(AttributedText::plain(QStringLiteral("Mon texte"))));
    // The library's default place isn't derived from the test folder here, so the test removes the
    // file itself at the end.
    const QString library = RecordingsStore::defaultLibraryFile();
    test::writeFile(library, R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"shared"}])");

    QStringList told;
    QTimer answer;
    // A modal alert can hold the test in an event loop of its own. The timer fires in that loop
    // too, notes the alert and accepts it, so that the next one can come.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told << test::asRead(box->text() + QStringLiteral(" | ") + box->informativeText());
            box->accept();
        }
    });
    answer.start(10);
    MainWindow* first = windows.openMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 10000));
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Liste des textes réparée | ")));
    EXPECT_TRUE(told[0].contains(QStringLiteral("Un texte a été retrouvé")));
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Bibliothèque illisible | ")));
    EXPECT_EQ(application.store().scripts().front().title, QStringLiteral("Perdu"));

    // Neither a further window nor one opened after the first was closed may tell it again. The
    // turns of the event loop give a late alert time to appear before the count is checked.
    windows.openMainWindow();
    first->close();
    windows.openMainWindow();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 2);
    QFile::remove(library);
}

// The user works in another window of the program (a derush window, say): the
// alert stands over that one and leaves the main window where it was.
TEST_F(WindowSet, ASaveProblemIsToldOverTheWindowTheUserWorksIn)
{
    // A QPointer turns null when its window is deleted, which a plain pointer wouldn't show.
    QPointer<MainWindow> main = windows.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QWidget derush;
    derush.resize(400, 300);
    derush.show();
    derush.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&derush));
    QWidget* over = nullptr;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // An alert stands over its parent, so the parent tells which window was chosen.
            over = box->parentWidget();
            box->accept();
        }
    });
    answering.start(10);
    // With a file in place of the folder no save can succeed, whatever the user's rights.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    test::writeFile(folder.path(), "bouchon");
    // The text goes into the main window's editor while the other window is active, so the window
    // with the problem and the one the user works in are not the same.
    typeText(main->editor()->textEditor(), QStringLiteral("Un"));
    scheduler.advance(ScriptStore::kSaveDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return over != nullptr; }, 10000));
    EXPECT_EQ(over, &derush);
    EXPECT_FALSE(main->isActiveWindow());
}

TEST_F(WindowSet, AFolderThatCannotBeWrittenIsToldOnceAndClosingTheLastWindowAsksFirst)
{
    // Each alert is answered by the button `answer` names; the default one when empty.
    QStringList shown;
    QString answer;
    QString defaultButton;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown << test::asRead(box->text() + QStringLiteral(" | ") + box->informativeText());
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // An empty `answer` picks the default button, another value the button with that label.
        // Return straight after the click: it closes the box, which may not outlive it.
        for (QAbstractButton* button : box->buttons())
            if (answer.isEmpty() ? button == box->defaultButton() : button->text() == answer)
                return button->click();
        // Reached when no button matches, so an unexpected alert is still closed and the test goes
        // on to its checks.
        box->accept();
    });
    answering.start(10);
    const auto userCloses = [](MainWindow* window) {
        QCloseEvent close; // through the window system, as the close button does
        QCoreApplication::sendEvent(window->windowHandle(), &close);
        // A window deleted by deleteLater() goes when the deferred deletions are delivered.
        // Sending them here lets the QPointers be checked as soon as the function returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Waits for an exact count. `shown` just grows, so one alert too many makes the wait fail as
    // well as one too few.
    const auto wait = [&](qsizetype count) { return QTest::qWaitFor([&] { return shown.size() == count; }, 10000); };

    QPointer<MainWindow> first = windows.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // A file where the folder should be: no write can succeed, as root too.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    test::writeFile(folder.path(), "bouchon");
    // Three saves are tried and each fails, as the delay runs out after every piece of typing.
    // They must lead to one alert.
    for (const char* keys : {"Un", " deux", " trois"}) {
        typeText(first->editor()->textEditor(), QString::fromUtf8(keys));
        scheduler.advance(ScriptStore::kSaveDelay);
    }
    ASSERT_TRUE(wait(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1); // once, not at every keystroke
    const QString reason = QStringLiteral("« ") + folder.path() + QStringLiteral(" » n'est pas un dossier");
    EXPECT_EQ(shown[0], QStringLiteral("Enregistrement impossible | Tes textes ne peuvent pas être enregistrés : ")
                            + reason + QStringLiteral(". Tant que le problème dure, tes modifications restent dans "
                                                      "Lisorel : garde sa fenêtre ouverte, elles seront enregistrées "
                                                      "dès qu'une sauvegarde réussira."));
    EXPECT_EQ(first->editor()->findChild<QLabel*>(QStringLiteral("saveStatusText"))->toolTip(),
              QStringLiteral("Impossible d'enregistrer : ") + reason);

    // This is the last main window and its text isn't saved, so the close asks first. `answer` is
    // still empty, so the default button is clicked, which cancels and must leave window and text
    // as they were.
    userCloses(first);
    ASSERT_TRUE(wait(2));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Modifications non enregistrées | ")));
    EXPECT_TRUE(shown[1].contains(reason));
    EXPECT_EQ(defaultButton, QStringLiteral("Annuler"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->editor()->textEditor()->toPlainText(), QStringLiteral("Un deux trois"));

    // With another main window open nothing is lost: no question. A quit has
    // nobody to ask either.
    QPointer<MainWindow> second = windows.openMainWindow();
    // The first window is still open, so the unsaved text stays within reach and this one closes
    // without a question.
    userCloses(second);
    EXPECT_FALSE(second);
    QPointer<MainWindow> third = windows.openMainWindow();
    // Closing the window in which the text was typed asks nothing either while the third is open:
    // what counts is being the last, not where the edit was made.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // Now the third is the last one, so the question comes again, and this time the test chooses
    // to close without saving.
    answer = QStringLiteral("Fermer sans enregistrer");
    userCloses(third);
    ASSERT_TRUE(wait(3));
    EXPECT_FALSE(third);
    EXPECT_EQ(shown.size(), 3);

    // Nothing was dropped meanwhile: the text is written once the folder is back.
    QFile::remove(folder.path());
    QDir().mkpath(folder.path());
    application.store().flushPendingWrites();
    EXPECT_EQ(storedText(application.store().scripts().front().id), QStringLiteral("Un deux trois"));
    // With nothing left unwritten, even the last window closes without a question: the count stays
    // at 3.
    QPointer<MainWindow> fourth = windows.openMainWindow();
    userCloses(fourth);
    EXPECT_FALSE(fourth);
    EXPECT_EQ(shown.size(), 3);
}

TEST_F(WindowSet, NewWindowCommandOpensAnotherMainWindowOverTheSameModels)
{
    MainWindow* first = windows.openMainWindow();
    auto* command = first->findChild<QAction*>(QStringLiteral("newWindowAction"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->shortcut(), QKeySequence(QKeySequence::New));
    command->trigger();
    ASSERT_EQ(windows.mainWindows().size(), 2);
    EXPECT_EQ(application.storesMade, 1);
    // Its usual size, no larger than the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The size is fitted to the screen because a small one, as on a test machine, may not hold
    // 1100 by 750.
    EXPECT_EQ(windows.mainWindows()[1]->size(), WindowSizes::fitted(QSize(1100, 750), screen));
    windows.mainWindows()[1]->close();
    // Closing leaves the deletion to the event loop; it is delivered here before the windows are
    // counted again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.mainWindows().size(), 1);
}

TEST_F(WindowSet, WindowsByIdAndValueOpenOncePerValue)
{
    int made = 0;
    // No content is set for this kind yet, so there is nothing to open.
    EXPECT_EQ(windows.open(Windows::temoinWindowID(), QStringLiteral("abc")), nullptr);
    // Counts its calls, which tells a window made anew from one found again, and returns null for
    // one value as content that can't be shown.
    windows.setContent(Windows::temoinWindowID(), [&](const QString& value) -> QWidget* {
        ++made;
        return value == QStringLiteral("gone") ? nullptr : new QWidget;
    });
    // A value its content cannot show opens no empty window.
    EXPECT_EQ(windows.open(Windows::temoinWindowID(), QStringLiteral("gone")), nullptr);
    EXPECT_EQ(made, 1);
    made = 0;
    QWidget* one = windows.open(Windows::temoinWindowID(), QStringLiteral("abc"));
    // The same value gives back the same window without asking for content again: three openings
    // of two values make two widgets.
    EXPECT_EQ(windows.open(Windows::temoinWindowID(), QStringLiteral("abc")), one);
    QWidget* two = windows.open(Windows::temoinWindowID(), QStringLiteral("def"));
    EXPECT_NE(two, one);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(one->size(),
              WindowSizes::fitted(QSize(1300, 820), QGuiApplication::primaryScreen()->availableGeometry()));
    EXPECT_EQ(one->windowTitle(), QStringLiteral("Témoin"));
    // Windows of this kind stand for a value, so without one none opens, although content is set.
    EXPECT_EQ(windows.open(Windows::temoinWindowID()), nullptr);
    // Content is set per kind: what the other kind received doesn't serve this one.
    EXPECT_EQ(windows.open(Windows::derushWindowID(), QStringLiteral("x")), nullptr);
    EXPECT_EQ(Windows::kind(Windows::derushWindowID())->defaultSize, QSize(1100, 720));
    EXPECT_EQ(Windows::kind(Windows::derushWindowID())->title, QStringLiteral("Dérushage"));
}

TEST_F(WindowSet, TheHelpButtonAppearsOnceTheHelpWindowExists)
{
    MainWindow* first = windows.openMainWindow();
    // Without content for the help window the button would lead nowhere, so it stays hidden.
    EXPECT_FALSE(first->editor()->findChild<QPushButton*>(QStringLiteral("helpWindowButton"))->isVisible());
    windows.setContent(Windows::helpWindowID(), [](const QString&) {
        auto* w = new QWidget;
        w->setFixedSize(780, 600);
        return w;
    });
    // A window opened after the content was set, whose editor must now show the button.
    MainWindow* second = windows.openMainWindow();
    auto* button = second->editor()->findChild<QPushButton*>(QStringLiteral("helpWindowButton"));
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QWidget* help = windows.open(Windows::helpWindowID());
    // The content has a fixed size, which must hold against the size its window kind would
    // otherwise give it.
    EXPECT_EQ(help->size(), QSize(780, 600));
    EXPECT_EQ(help->objectName(), QStringLiteral("aideWindow"));
}

TEST_F(WindowSet, LaunchOpensTheReadingScreenAndItsExitComesBack)
{
    // Holds the way out that the window hands to the reading screen, so the test can leave the
    // screen when it chooses.
    std::function<void()> exit;
    std::vector<ScriptDocument> read;
    // Stands in for the real screen: it keeps the document it was given and makes a named widget
    // by which the current page can be recognised.
    windows.setReadingScreenFactory([&](const ScriptDocument& doc, std::function<void()> leave, QWidget* parent) {
        read.push_back(doc);
        exit = std::move(leave);
        auto* screen = new QWidget(parent);
        screen->setObjectName(QStringLiteral("readingScreen"));
        return screen;
    });
    MainWindow* w = windows.openMainWindow();
    application.update().setAvailable(QStringLiteral("2.1 (57)"));
    typeText(w->editor()->textEditor(), QStringLiteral("À lire"));
    QTest::mouseClick(w->editor()->findChild<QPushButton*>(QStringLiteral("launchButton")), Qt::LeftButton);
    ASSERT_EQ(read.size(), 1u);
    // The text was typed without letting the save delay run out, so the launch has to take what
    // the editor holds and not what was last saved.
    EXPECT_EQ(attributedFromRTF(read[0].rtfData).string(), QStringLiteral("À lire"));
    EXPECT_TRUE(w->playingDocument());
    auto* pages = w->centralWidget()->findChild<QStackedWidget*>();
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("readingScreen"));
    // An update is available, but the banner must not stand over the reading; it comes back on
    // leaving.
    EXPECT_FALSE(w->updateBanner()->isVisible());

    exit();
    EXPECT_FALSE(w->playingDocument());
    EXPECT_NE(pages->currentWidget()->objectName(), QStringLiteral("readingScreen"));
    EXPECT_TRUE(w->updateBanner()->isVisible());
}

TEST_F(WindowSet, ComingBackFromReadingPutsTheFocusInTheTextWithItsCaret)
{
    std::function<void()> exit;
    windows.setReadingScreenFactory([&](const ScriptDocument&, std::function<void()> leave, QWidget* parent) {
        exit = std::move(leave);
        auto* screen = new QWidget(parent);
        // The screen can take the focus, so it may be gone from the editor when the reading ends
        // and has to be put back.
        screen->setFocusPolicy(Qt::StrongFocus);
        return screen;
    });
    MainWindow* w = windows.openMainWindow();
    // hasFocus() needs an active window, so the window is made active first.
    QApplication::setActiveWindow(w);
    RichTextEditor* text = w->editor()->textEditor();
    typeText(text, QStringLiteral("Bonjour à tous"));
    QTextCursor caret = text->textCursor();
    caret.setPosition(4);
    text->setTextCursor(caret);
    // Launched with the button, which a click gives the focus.
    auto* launch = w->editor()->findChild<QPushButton*>(QStringLiteral("launchButton"));
    // The focus is moved to the button first, so the text can't pass the last check by never
    // having lost it.
    launch->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(launch, Qt::LeftButton);
    ASSERT_TRUE(exit);
    exit();
    // The focus may be given through a queued event, which this lets arrive.
    QApplication::processEvents();
    EXPECT_TRUE(text->hasFocus());
    // Position 4 lies inside the text, so a caret put back at either end would be noticed.
    EXPECT_EQ(text->textCursor().position(), 4);
}

TEST_F(AppWindows, AReceivedTextBecomesANewSelectedScript)
{
    auto w = window();
    std::vector<QString> announced;
    QObject::connect(&application.sharing(), &ScriptSharing::localScriptAnnounced, [&](const SharedText& shared) {
        // Text, title and document in one string, so that one comparison checks all three. The
        // announcement must also carry RTF, which begins with "{\rtf".
        announced.push_back(shared.text + QLatin1Char('|') + shared.title + QLatin1Char('|') + shared.doc);
        EXPECT_FALSE(shared.isEdit);
        EXPECT_TRUE(shared.rtf && shared.rtf->startsWith(QStringLiteral("{\\rtf")));
    });
    const int revision = application.store().externalRevision();
    SharedScript shared;
    shared.text = QStringLiteral("Texte reçu");
    // The hash is made from the text and has to be worked out again each time the test changes it.
    shared.hash = scriptHash(shared.text);
    shared.from = QStringLiteral("PAIR-1");
    shared.title = QString();
    // Neither the title nor the name is given: the script gets a title of its own, and the notice
    // speaks of "l'autre".
    w->applyRoomScript(shared, QString());

    const ScriptDocument& received = application.store().scripts().front();
    EXPECT_EQ(received.title, QStringLiteral("Texte partagé"));
    EXPECT_EQ(received.sharedFrom, std::optional<QString>(QStringLiteral("PAIR-1")));
    EXPECT_EQ(application.store().selectedID(), received.id);
    // Receiving raises the revision by one, which rebuilds the editors, so the new text shows at
    // once.
    EXPECT_EQ(application.store().externalRevision(), revision + 1);
    EXPECT_EQ(w->editor()->scriptID(), received.id);
    EXPECT_EQ(w->editor()->textEditor()->text().string(), QStringLiteral("Texte reçu"));
    EXPECT_EQ(w->notice(), QStringLiteral("📄 Texte de l'autre reçu"));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], QStringLiteral("Texte reçu|Texte partagé|") + uuidText(received.id));

    // The same sender again: its copy is updated; shown in the editor, so no notice here.
    scheduler.advance(MainWindow::kNoticeSeconds);
    shared.text = QStringLiteral("Texte reçu, corrigé");
    shared.hash = scriptHash(shared.text);
    w->applyRoomScript(shared, QStringLiteral("Marie"));
    // The sender is the same, so the copy already in the store takes the new text and no second
    // script appears.
    EXPECT_EQ(application.store().scripts().front().id, received.id);
    EXPECT_EQ(attributedFromRTF(application.store().script(received.id)->rtfData).string(),
              QStringLiteral("Texte reçu, corrigé"));
    EXPECT_EQ(w->editor()->textEditor()->text().string(), QStringLiteral("Texte reçu, corrigé"));
    // Only the editors that show the copy announce it, as the document they now show
    // (the sharing's own tests check that the store's update announces nothing).
    for (size_t i = 1; i < announced.size(); ++i)
        EXPECT_EQ(announced[i], QStringLiteral("Texte reçu, corrigé|Texte partagé|") + uuidText(received.id));

    // Not the shown script: the window says who changed what. Unchanged text: nothing.
    application.store().create(QStringLiteral("Autre"));
    shared.text = QStringLiteral("Troisième version");
    shared.hash = scriptHash(shared.text);
    w->applyRoomScript(shared, QStringLiteral("Marie"));
    EXPECT_EQ(w->notice(), QStringLiteral("✏️ Marie a modifié « Texte partagé »"));
    // Clears the last notice by letting its time run out, so an empty one below means that the
    // unchanged text brought none.
    scheduler.advance(MainWindow::kNoticeSeconds);
    w->applyRoomScript(shared, QStringLiteral("Marie"));
    EXPECT_EQ(w->notice(), QString());
}

TEST_F(StoreFixture, EveryMainWindowThatOpensChecksForUpdatesOnce)
{
    // Answers on this machine, with the fixture's plain services. The test makes its own
    // application because the address of the update check is given on construction.
    LocalHttpServer server;
    server.route(QStringLiteral("/v.json"), {200, R"({"version":"2.1","build":57})"});
    test::TestApplication application(services, folder.path(), {}, server.url(QStringLiteral("/v.json")));
    Windows windows(services, application);
    MainWindow* first = windows.openMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->updateBanner()->isVisible(); }, 5000));
    EXPECT_EQ(server.requestCount(), 1);
    // Hiding and showing is not opening: the same window must not ask a second time.
    first->hide();
    first->show();
    MainWindow* second = windows.openMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 2; }, 5000));
    EXPECT_TRUE(second->updateBanner()->isVisible());
    // Real time passes here, since the requests go through a real server. A request too many, from
    // the hidden and shown window for one, would have arrived by the last count.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(WindowSet, EveryVisibleControlOfAMainWindowHasAnAccessibleName)
{
    // Two scripts, so that the list has rows whose controls are examined as well.
    application.store().create(QStringLiteral("Discours"));
    application.store().create(QStringLiteral("Interview"));
    MainWindow* window = windows.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The controls without a name are joined into one text and compared with the empty one, so a
    // failure prints which they are.
    EXPECT_EQ(test::unnamedControls(window).join(QLatin1Char('\n')).toStdString(), "");
}
