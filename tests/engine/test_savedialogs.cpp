/*
 * Drives the real Qt save panel and message boxes with key presses, clicks and direct closes, and
 * checks what they return. These dialogs block their caller, so each test first arms whenShown,
 * whose timer fires inside the dialog's own event loop, finds the window by its object name and
 * answers it. The last two tests run askSaveDestination on top of these dialogs and cut the wait
 * short, by a quit of the application or by a call-off. In both the movie must reach the movies
 * folder without a question.
 */
#include "engine/ui/savedialogs.h"

#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace lisorel::test {
namespace {

// Runs `answer` on the modal window named `name` once it is up.
void whenShown(const char* name, std::function<void(QWidget*)> answer)
{
    // The timer has no parent: it polls until the named window appears, then deletes itself. The
    // call returns at once, so it must come before the call that opens the dialog.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        // Another modal window, or none, is left alone and looked at again 10 ms later. Several
        // waits for different windows can therefore be armed together.
        if (!modal || modal->objectName() != QLatin1String(name))
            return;
        // Stopping first keeps a tick that arrives during the answer from answering twice.
        // deleteLater is needed because the timer is still emitting the signal that runs this
        // code.
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start(10);
}

TEST(SaveDialogsTest, ThePanelSuggestsTheNameAndReturnsTheChosenPath)
{
    TempFolder folder;
    WindowSaveDialogs dialogs;
    QString suggested, message;
    // Capturing locals by reference works because choosePath does not return before the window has
    // been answered.
    whenShown(WindowSaveDialogs::panelName, [&](QWidget* window) {
        auto* panel = qobject_cast<QFileDialog*>(window);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Enregistrer la vidéo"));
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("Vidéo QuickTime (*.mov)")});
        EXPECT_EQ(panel->directory().absolutePath(), folder.path());
        for (QLabel* label : panel->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Nom (modifiable)")))
                message = label->text();
        // This is the object name of the name field in Qt's own file dialog; a native system
        // dialog would have no such child widget.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        suggested = name->text();
        // Typed without an extension, the name must come back as "Autre nom.mov".
        name->setText(QStringLiteral("Autre nom"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QString> path = dialogs.choosePath(QStringLiteral("Mon discours — prise 1.mov"), folder.path());
    EXPECT_EQ(suggested, QStringLiteral("Mon discours — prise 1.mov"));
    EXPECT_EQ(message, QStringLiteral("Nom (modifiable) et emplacement de l'enregistrement"));
    EXPECT_EQ(path, folder.file(QStringLiteral("Autre nom.mov")));

    whenShown(WindowSaveDialogs::panelName, [](QWidget* window) { qobject_cast<QDialog*>(window)->reject(); });
    EXPECT_EQ(dialogs.choosePath(QStringLiteral("prise.mov"), folder.path()), std::nullopt);

    // No folder, or one that is gone: the home folder, never the program's working folder.
    for (const QString& none : {QString(), folder.file(QStringLiteral("parti"))}) {
        // The folder is read while the panel is open, then the panel is rejected. The second value
        // of the loop is a path inside the temporary folder that was never created.
        QString opened;
        whenShown(WindowSaveDialogs::panelName, [&](QWidget* window) {
            opened = qobject_cast<QFileDialog*>(window)->directory().absolutePath();
            qobject_cast<QDialog*>(window)->reject();
        });
        EXPECT_EQ(dialogs.choosePath(QStringLiteral("prise.mov"), none), std::nullopt);
        EXPECT_EQ(opened, QDir::homePath()) << none.toStdString();
    }
}

TEST(SaveDialogsTest, TheAbandonQuestionDefaultsToChoosingAName)
{
    WindowSaveDialogs dialogs;
    for (const bool abandon : {false, true}) {
        whenShown(WindowSaveDialogs::abandonName, [abandon](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), QStringLiteral("Abandonner cet enregistrement ?"));
            EXPECT_EQ(box->informativeText(), QStringLiteral("La vidéo n'a pas été enregistrée. Si tu abandonnes, "
                                                             "elle sera définitivement supprimée."));
            ASSERT_EQ(box->buttons().size(), 2);
            // The default button is the harmless one, so that pressing Return out of habit does
            // not delete the take.
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Choisir un nom"));
            if (abandon) {
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QStringLiteral("Abandonner"))
                        button->click();
            } else {
                // Escape must count as ChooseName: dismissing the question is not a consent to
                // delete.
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        EXPECT_EQ(dialogs.confirmAbandon(),
                  abandon ? SaveDialogs::AbandonAnswer::Abandon : SaveDialogs::AbandonAnswer::ChooseName);
    }

    whenShown(WindowSaveDialogs::errorName, [](QWidget* window) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(window)->text(), QStringLiteral("Impossible"));
        qobject_cast<QMessageBox*>(window)->accept();
    });
    dialogs.showError(QStringLiteral("Impossible"));
}

// Counts the panels and gives up after a few, so that a dialogue that asks
// for ever fails instead of hanging.
class CountedDialogs final : public SaveDialogs {
public:
    // Keeps a reference, so the real dialogs must outlive this object; the test below declares
    // them first.
    explicit CountedDialogs(SaveDialogs& real) : m_real(real) {}
    int panels = 0;
    std::optional<QString> choosePath(const QString& fileName, const QString& folder) override
    {
        // Calls 1 to 5 reach the real panel. The sixth records a failure and returns no path
        // without opening a window; confirmAbandon then sees panels at 6 and answers Abandon,
        // which ends the asking.
        if (++panels > 5) {
            ADD_FAILURE() << "the panel came back again and again";
            return std::nullopt;
        }
        return m_real.choosePath(fileName, folder);
    }
    void showError(const QString& message) override { m_real.showError(message); }
    AbandonAnswer confirmAbandon() override { return panels > 5 ? AbandonAnswer::Abandon : m_real.confirmAbandon(); }
    void callOff() override { m_real.callOff(); }

private:
    SaveDialogs& m_real;
};

TEST(SaveDialogsTest, AQuitWhileThePanelIsOpenKeepsTheMovieInTheMoviesFolder)
{
    TempFolder folder;
    const QString movie = folder.file(QStringLiteral("lisorel-take.mov"));
    writeFile(movie, QByteArrayLiteral("movie data"));
    WindowSaveDialogs windows;
    CountedDialogs dialogs(windows);
    std::optional<QString> saved;
    // The application quits while the panel waits for a name: every dialog
    // from then on returns at once, unanswered.
    whenShown(WindowSaveDialogs::panelName, [](QWidget*) { QCoreApplication::exit(0); });
    // Queued so that it runs inside exec. The exit sent from the open panel then ends both the
    // panel's loop and the main one.
    QTimer::singleShot(0, [&] { saved = askSaveDestination(dialogs, movie, QStringLiteral("Mon discours — prise 1")); });
    QCoreApplication::exec();
    const QString kept = QDir(moviesFolder()).filePath(QStringLiteral("Mon discours — prise 1.mov"));
    // One panel: a quit must not be taken for a closed panel, which would lead to the question and
    // to another panel.
    EXPECT_EQ(dialogs.panels, 1);
    EXPECT_EQ(saved, kept);
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    EXPECT_FALSE(QFile::exists(movie));
    // The movies folder is shared with other tests, so the file must not stay and claim its name.
    QFile::remove(kept);
}

TEST(SaveDialogsTest, CallingOffClosesThePanelAndAsksNothingMore)
{
    TempFolder folder;
    const QString movie = folder.file(QStringLiteral("lisorel-take.mov"));
    writeFile(movie, QByteArrayLiteral("movie data"));
    WindowSaveDialogs dialogs;
    whenShown(WindowSaveDialogs::panelName, [&](QWidget*) { dialogs.callOff(); });
    // A guard for failure: should the question appear after all, it is recorded and rejected, so
    // that the test goes on instead of waiting for ever.
    whenShown(WindowSaveDialogs::abandonName, [](QWidget* window) {
        ADD_FAILURE() << "asked after the call-off";
        qobject_cast<QDialog*>(window)->reject();
    });
    // "prise.mov" is put in the folder just below, so the kept movie has to take the next free
    // name and leave the older file alone.
    const QString kept = QDir(moviesFolder()).filePath(QStringLiteral("prise (2).mov"));
    QDir().mkpath(moviesFolder());
    writeFile(QDir(moviesFolder()).filePath(QStringLiteral("prise.mov")), QByteArrayLiteral("older"));
    EXPECT_EQ(askSaveDestination(dialogs, movie, QStringLiteral("prise")), kept);
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie data"));
    // The call-off outlasts the panel it closed: a later question returns None, neither of the
    // user's two answers.
    EXPECT_EQ(dialogs.confirmAbandon(), SaveDialogs::AbandonAnswer::None);
    QFile::remove(kept);
    QFile::remove(QDir(moviesFolder()).filePath(QStringLiteral("prise.mov")));
}

} // namespace
} // namespace lisorel::test
