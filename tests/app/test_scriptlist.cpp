/*
 * Exercises the script list widget on a live store, after checking the row texts as plain
 * functions. The fixture stores two scripts and builds the list on that store, so an action goes
 * from widget to store and the change comes back to the rows. Results are read at both ends: the
 * store for what was kept, the row for what is shown. Deletion asks through a replaceable callback
 * that the fixture answers itself; two tests leave it unset to meet the built-in message box.
 */
#include "app/scriptrowtext.h"
#include "app/ui/scriptlistview.h"
#include "appfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

using namespace lisorel;

namespace {

// `count` words spread over lines and spaces.
QString words(int count)
{
    // The uneven separators matter: splitting at single spaces would find empty words between the
    // double ones.
    QString text;
    for (int i = 0; i < count; ++i)
        text += (i % 10 == 9 ? QStringLiteral("mot\n") : QStringLiteral("mot  "));
    return text;
}

// The text goes through RTF because that is the form a document holds it in; title and date are
// fillers here.
ScriptDocument withText(const QString& text)
{
    ScriptDocument doc = ScriptDocument::make(QStringLiteral("t"), QDateTime::currentDateTimeUtc());
    doc.rtfData = rtfData(AttributedText::plain(text));
    return doc;
}

} // namespace

TEST(ScriptRowText, ReadingTimeInSecondsBelowAMinuteElseMinutes)
{
    // The figures fit 150 words a minute, rounded to whole seconds before the unit is chosen: 148
    // words take 59.2 s and stay in seconds, 149 take 59.6 s, which rounds to 60 and so reads 1
    // min. One word takes 0.4 s and gives 0 s, not the "Vide" of a text without words.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("Vide")},
        {QStringLiteral("  \n\n \t "), QStringLiteral("Vide")},
        {words(1), QStringLiteral("≈ 0 s de lecture")},
        {words(3), QStringLiteral("≈ 1 s de lecture")},
        {words(148), QStringLiteral("≈ 59 s de lecture")},
        {words(149), QStringLiteral("≈ 1 min de lecture")},
        {words(450), QStringLiteral("≈ 3 min de lecture")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(readingTimeText(withText(text)), expected) << text.size();
}

TEST(ScriptRowText, CreationDateInTheAbbreviatedStyleOfTheLocale)
{
    const QDateTime date(QDate(2026, 3, 2), QTime(12, 0));
    // The wording and the order of day, month and year stay the same for both locales; the locale
    // supplies the short month name, which in French is the whole "mars".
    EXPECT_EQ(creationDateText(date, QLocale(QLocale::French, QLocale::France)), QStringLiteral("Créé le 2 mars 2026"));
    EXPECT_EQ(creationDateText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Créé le 2 Mar 2026"));
}

TEST(ScriptRowText, ATitleIsOneLine)
{
    // A CR LF pair becomes one space, while other breaks are replaced one for one, so two leading
    // line feeds leave two spaces. Nothing is trimmed or collapsed. In the fourth case \v and \f
    // are escapes followed by the letters e and f.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Premier\r\nsecond"), QStringLiteral("Premier second")},
        {QStringLiteral("un\ndeux\rtrois\tquatre"), QStringLiteral("un deux trois quatre")},
        {QStringLiteral("\n\nfin\n"), QStringLiteral("  fin ")},
        {QStringLiteral("a\u2028b\u2029c\u0085d\ve\ff"), QStringLiteral("a b c d e f")},
        {QStringLiteral("  Discours  "), QStringLiteral("  Discours  ")},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(oneLineTitle(title), expected) << title.toStdString();
}

// A visible list over two scripts, with the deletion question answered from a variable. As a
// member of the derived class the list is destroyed before the inherited store it refers to.
class ScriptList : public StoreFixture {
protected:
    ScriptList()
    {
        // Bravo is stored first because a new script goes to the front: Alpha ends up in row 0 and
        // selected, which several tests take as their starting point.
        b = addScript(QStringLiteral("Bravo"), QStringLiteral("deux mots"));
        a = addScript(QStringLiteral("Alpha"), QString());
        list = std::make_unique<ScriptListView>(*store);
        list->resize(300, 600);
        // Replaces the message box, so requestDelete does not wait for a user. Title and message
        // are joined by a bar into one entry, so the size of the list is also the number of
        // questions put.
        list->confirmDelete = [this](const QString& title, const QString& message) {
            asked << title + QLatin1Char('|') + message;
            return answer;
        };
        list->show();
    }
    // Looked up anew at each call, since rows can be rebuilt during a test and a kept pointer
    // would then dangle.
    ScriptRow* row(const ScriptDocument& doc) const { return list->row(doc.id); }
    // Reads the store, as a and b are copies taken when the scripts were added. The script must
    // still exist.
    QString title(const ScriptDocument& doc) const { return store->script(doc.id)->title; }
    // Runs a menu action found by its object name, without popping the menu up. Pending events are
    // handled before the menu is deleted, so work the action queued is done when this returns.
    void triggerMenu(const ScriptDocument& doc, const char* action)
    {
        QMenu* menu = list->makeContextMenu(doc.id, list.get());
        menu->findChild<QAction*>(QLatin1String(action))->trigger();
        QCoreApplication::processEvents();
        delete menu;
    }

    ScriptDocument a, b;
    std::unique_ptr<ScriptListView> list;
    QStringList asked;
    // False means cancel, so a test that expects a deletion has to opt in.
    bool answer = false;
};

TEST_F(ScriptList, RowsShowTitleReadingTimeAndDateInStoreOrder)
{
    // The store starts with its own "Sans titre" below the two scripts made here.
    ASSERT_EQ(list->list()->count(), int(store->scripts().size()));
    EXPECT_EQ(list->list()->itemWidget(list->list()->item(0)), row(a));
    EXPECT_EQ(list->list()->itemWidget(list->list()->item(1)), row(b));
    EXPECT_EQ(row(b)->titleLabel()->text(), QStringLiteral("Bravo"));
    EXPECT_EQ(row(b)->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row(b)->findChild<QLabel*>(QStringLiteral("readingTime"))->text(), QStringLiteral("≈ 1 s de lecture"));
    EXPECT_EQ(row(a)->findChild<QLabel*>(QStringLiteral("readingTime"))->text(), QStringLiteral("Vide"));
    EXPECT_TRUE(row(a)->findChild<QLabel*>(QStringLiteral("createdAt"))->text().startsWith(QStringLiteral("Créé le ")));

    // An edit of the text updates the reading time in place.
    ScriptDocument edited = *store->script(a.id);
    edited.rtfData = rtfData(AttributedText::plain(words(148)));
    // The address is kept to prove that the update changes the existing row instead of replacing
    // it.
    ScriptRow* before = row(a);
    store->update(edited);
    EXPECT_EQ(row(a), before);
    EXPECT_EQ(row(a)->findChild<QLabel*>(QStringLiteral("readingTime"))->text(), QStringLiteral("≈ 59 s de lecture"));
}

// A long text's reading time is worked out away from the main thread; a later
// text's time is never replaced by the one of the text before.
TEST_F(ScriptList, ALongTextsReadingTimeComesFromThePoolAndTheLatestStays)
{
    QLabel* time = row(a)->findChild<QLabel*>(QStringLiteral("readingTime"));
    ScriptDocument edited = *store->script(a.id);
    // The first text takes far longer to read than the second.
    for (const int count : {200000, 30000}) {
        edited.rtfData = rtfData(AttributedText::plain(words(count)));
        // Guards the premise that both texts are long: 30000 words already make 147,000 characters
        // before any RTF markup.
        ASSERT_GE(edited.rtfData.size(), 100'000);
        store->update(edited);
    }
    // Worked out directly from the stored text, which is the second one: 30000 words at 150 a
    // minute are 200 min, where the first text would give 1333.
    const QString expected = readingTimeText(*store->script(a.id));
    EXPECT_EQ(expected, QStringLiteral("≈ 200 min de lecture"));
    EXPECT_EQ(time->text(), QStringLiteral("Vide")); // the time before, meanwhile
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == expected; }, 30000));
    // The first text may still be in work when the wait above ends. Draining the pool and then the
    // event queue lets its late result arrive, so an overwrite would show in the last check.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(time->text(), expected);
}

TEST_F(ScriptList, NewTextGoesFirstAndIsSelected)
{
    const size_t count = store->scripts().size();
    QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("newScriptButton")), Qt::LeftButton);
    ASSERT_EQ(store->scripts().size(), count + 1);
    const ScriptDocument& fresh = store->scripts().front();
    EXPECT_EQ(fresh.title, QStringLiteral("Sans titre"));
    EXPECT_EQ(store->selectedID(), fresh.id);
    EXPECT_EQ(list->list()->itemWidget(list->list()->currentItem()), list->row(fresh.id));
}

TEST_F(ScriptList, ClickingATitleSelectsFirstAndRenamesSecond)
{
    // Alpha is selected, so the first click on Bravo falls on an unselected row and must select
    // without opening the field.
    ASSERT_EQ(store->selectedID(), a.id);
    QTest::mouseClick(row(b)->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(store->selectedID(), b.id);
    EXPECT_FALSE(list->renamingID());

    QTest::mouseClick(row(b)->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(list->renamingID(), b.id);
    EXPECT_TRUE(row(b)->isRenaming());
    EXPECT_EQ(row(b)->renameField()->text(), QStringLiteral("Bravo"));

    // Keyboard selection in the list also selects in the store.
    list->list()->setCurrentRow(0);
    EXPECT_EQ(store->selectedID(), a.id);
}

TEST_F(ScriptList, ReturnCommitsOnceAndTheLossOfFocusChangesNothingMore)
{
    triggerMenu(b, "renameAction");
    QLineEdit* field = row(b)->renameField();
    ASSERT_TRUE(field->isVisible());
    field->selectAll();
    typeText(field, QStringLiteral("  Discours  "));
    // Created after the typing, so that it counts changes from the commit on.
    QSignalSpy renamed(store.get(), &ScriptStore::scriptsChanged);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(title(b), QStringLiteral("  Discours  "));
    EXPECT_FALSE(list->renamingID());
    EXPECT_FALSE(row(b)->isRenaming());
    // Leaving the field also ends an edit; a second rename sent by it would show in the count.
    list->list()->setFocus();
    field->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(row(b)->titleLabel()->text(), QStringLiteral("  Discours  "));

    // The title is in the index on disk.
    ScriptStore again(services, folder.path());
    // A second store on the same folder knows what was written there, and the spaces around the
    // title survive the round trip.
    EXPECT_EQ(again.script(b.id)->title, QStringLiteral("  Discours  "));
}

TEST_F(ScriptList, AScriptStoredWhileRenamingKeepsOneRowEachAndWhatWasTyped)
{
    // The field can take the keyboard focus in an active window; that focus is asserted before the
    // rows are replaced, as losing it is the risk under test.
    list->activateWindow();
    triggerMenu(b, "renameAction");
    QLineEdit* field = row(b)->renameField();
    field->setFocus();
    field->selectAll();
    typeText(field, QStringLiteral("Discours"));
    ASSERT_TRUE(field->hasFocus());

    // A text from the room is stored meanwhile: the rows are made anew.
    store->insertReceived(ScriptDocument::make(QStringLiteral("Reçu"), clock.now()));
    ASSERT_EQ(list->list()->count(), int(store->scripts().size()));
    for (const ScriptDocument& script : store->scripts())
        EXPECT_TRUE(row(script)) << script.title.toStdString();
    // Losing the focused field along with its row is no commit: the old title stands and the draft
    // moves into the new row's field.
    EXPECT_EQ(title(b), QStringLiteral("Bravo")) << "nothing committed";
    ASSERT_TRUE(row(b)->isRenaming());
    EXPECT_EQ(row(b)->renameField()->text(), QStringLiteral("Discours"));
    // The field is fetched from the new row, since the pointer taken earlier belonged to the old
    // one.
    QTest::keyClick(row(b)->renameField(), Qt::Key_Return);
    EXPECT_EQ(title(b), QStringLiteral("Discours"));
}

TEST_F(ScriptList, AMultiLinePasteIntoTheRenameFieldGivesAOneLineTitle)
{
    list->startRename(b.id);
    QLineEdit* field = row(b)->renameField();
    // CR LF, tab and the final line feed become one space each, hence the space at the end of the
    // expected title.
    QApplication::clipboard()->setText(QStringLiteral("Discours\r\ndu\tmatin\n"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(title(b), QStringLiteral("Discours du matin "));
    EXPECT_EQ(row(b)->titleLabel()->text(), QStringLiteral("Discours du matin "));
}

TEST_F(ScriptList, ALongTitleIsElidedAtAWholeCharacter)
{
    const QString longTitle = QStringLiteral("Un titre vraiment très long qui ne tiendra jamais dans la colonne");
    store->rename(b.id, longTitle);
    // A title stored with a line break still takes one line.
    store->rename(a.id, QStringLiteral("Alpha\nBis"));
    // Too narrow for the long title; the events let the layout settle before widths are read.
    list->resize(240, 600);
    QCoreApplication::processEvents();

    const QLabel* label = row(b)->titleLabel();
    // The label keeps the full title as its text, and this is the part that fits. Without its last
    // character, the ellipsis, it must be a true beginning of the title.
    const QString shown = row(b)->shownTitle();
    EXPECT_EQ(label->text(), longTitle);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(longTitle.startsWith(shown.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());

    EXPECT_EQ(row(a)->shownTitle(), QStringLiteral("Alpha Bis"));
    // Equal heights show that the stored line break does not make the row taller.
    EXPECT_EQ(row(a)->sizeHint().height(), row(b)->sizeHint().height());
}

TEST_F(ScriptList, AnEmptyTitleBecomesSansTitre)
{
    list->startRename(b.id);
    row(b)->renameField()->clear();
    QTest::keyClick(row(b)->renameField(), Qt::Key_Return);
    EXPECT_EQ(title(b), QStringLiteral("Sans titre"));
}

TEST_F(ScriptList, RenamingAnotherRowMovesTheFieldAndDropsTheFirstCommit)
{
    list->startRename(a.id);
    typeText(row(a)->renameField(), QStringLiteral("Perdu"));
    triggerMenu(b, "renameAction");
    EXPECT_FALSE(row(a)->isRenaming());
    EXPECT_TRUE(row(b)->isRenaming());
    EXPECT_EQ(row(b)->renameField()->text(), QStringLiteral("Bravo"));
    // A late commit for a row that is no longer being renamed is ignored; otherwise "Perdu" would
    // replace Alpha while Bravo's field is open.
    list->commitRename(a.id, QStringLiteral("Perdu"));
    EXPECT_EQ(title(a), QStringLiteral("Alpha"));
    EXPECT_EQ(list->renamingID(), b.id);
}

TEST_F(ScriptList, DeletingAsksFirstAndCancelKeepsTheScript)
{
    QTest::mouseClick(row(b)->findChild<QToolButton*>(QStringLiteral("deleteButton")), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Supprimer ce script ?|« Bravo » sera définitivement supprimé."));
    EXPECT_TRUE(store->script(b.id));
    // Cancelling must leave no pending id behind.
    EXPECT_FALSE(list->pendingDeleteID());

    answer = true;
    triggerMenu(b, "deleteAction");
    EXPECT_FALSE(store->script(b.id));
    EXPECT_FALSE(QFile::exists(store->rtfPath(b.id)));
    EXPECT_FALSE(list->row(b.id));
}

TEST_F(ScriptList, DeleteKeyDeletesTheSelectedScriptAndSelectsTheFirstLeft)
{
    answer = true;
    list->list()->setFocus();
    ASSERT_EQ(store->selectedID(), a.id);
    QTest::keyClick(list->list(), Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(store->script(a.id));
    EXPECT_EQ(store->selectedID(), store->scripts().front().id);
}

TEST_F(ScriptList, DeletingTheLastScriptLeavesANewSansTitre)
{
    answer = true;
    // Ends because the callback says yes and a script is gone when each request returns. It stops
    // at one, not at none, since the store puts a new script in place of the last one deleted.
    while (store->scripts().size() > 1)
        list->requestDelete(store->scripts().back().id);
    // Copied, as the script it comes from is gone when the ids are compared.
    const QUuid last = store->scripts().front().id;
    list->requestDelete(last);
    ASSERT_EQ(store->scripts().size(), 1u);
    EXPECT_NE(store->scripts().front().id, last);
    EXPECT_EQ(store->scripts().front().title, QStringLiteral("Sans titre"));
    EXPECT_EQ(store->selectedID(), store->scripts().front().id);
    EXPECT_EQ(list->list()->count(), 1);
}

TEST_F(ScriptList, TheDefaultAlertShowsTheTitleAsPlainTextAndDeletesOnSupprimer)
{
    // No callback is set on this list, so requestDelete opens its own message box.
    ScriptListView plainList(*store);
    store->rename(b.id, QStringLiteral("<b>Gras</b>"));
    QStringList shown;
    int boxWidth = 0;
    int titleWidth = 0;
    // Queued before requestDelete, which blocks in the box's event loop; the timer fires inside
    // that loop and finds the box as the active modal widget. A failing ASSERT in here leaves the
    // lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                shown << test::asRead(label->text()) + (label->textFormat() == Qt::PlainText ? QString() : QStringLiteral(" (rich)"));
        // Wide enough for its title in the window's frame.
        boxWidth = box->width();
        titleWidth = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Supprimer"))
                button->click();
    });
    plainList.requestDelete(b.id);
    EXPECT_GE(boxWidth, titleWidth + 120);
    EXPECT_TRUE(shown.contains(QStringLiteral("Supprimer ce script ?")));
    // Matches a label in plain text mode, since the others got the " (rich)" suffix; the tags must
    // appear as typed.
    EXPECT_TRUE(shown.contains(QStringLiteral("« <b>Gras</b> » sera définitivement supprimé.")));
    EXPECT_FALSE(store->script(b.id));
}

TEST_F(ScriptList, NoKeyPressInTheDefaultAlertDeletes)
{
    ScriptListView plainList(*store);
    // The same script serves for the four keys, because it has to survive each of them.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text();
            // The key goes to the widget with the focus, as a real press would, or to the box
            // itself if none has it.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            QTest::keyClick(target, key);
            // A key that does not close the alert leaves it to the cancel button.
            if (QApplication::activeModalWidget() == box)
                box->reject();
        });
        plainList.requestDelete(b.id);
        EXPECT_TRUE(store->script(b.id)) << key;
        // Filled in while the box was open; it stays empty, and fails here, if the box had no
        // default button.
        EXPECT_EQ(defaultButton, QStringLiteral("Annuler")) << key;
    }
}

TEST_F(ScriptList, SectionsSitBelowTheScriptsInTheOrderAdded)
{
    auto* first = new QLabel(QStringLiteral("Enregistrements"));
    auto* second = new QLabel(QStringLiteral("Autre"));
    // The labels are made without a parent; addSection puts them under the list, which then
    // deletes them with itself.
    list->addSection(first);
    list->addSection(second);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->parentWidget(), list.get());
    EXPECT_TRUE(first->isVisible());
    EXPECT_GE(first->geometry().top(), list->list()->geometry().bottom());
    EXPECT_GE(second->geometry().top(), first->geometry().bottom());
}
