/*
 * Drives the sheet of one library entry through its buttons, and checks what it shows and what it
 * asks of the rest of the program. Each test puts entries in the store, then builds the sheet from
 * an entry's id. Clicks that leave the sheet go through `actions` to lambdas that only note the
 * address or window asked for, so nothing opens on the desktop. Two switches decide what those
 * lambdas answer. Removals pass through the sheet's confirmation box, and their effect is read
 * back from the store.
 */
#include "libraryfixture.h"
#include "recording/ui/recordingdetailview.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");

// The lambdas read `desktopOpens` and `derushAvailable` when they are called, so a test can change
// either after the fixture is built. `actions` points to `files`, which is declared before it and
// so outlives it.
class DetailViewTest : public LibraryFixture {
protected:
    DetailViewTest()
        : files([this](const QUrl& url) {
              // Noted even when the answer is a failure: `opened` lists attempts, not successes.
              opened << url;
              return desktopOpens;
          })
    {
        actions.files = &files;
        actions.windows.canOpen = [this](const QString& id) { return id == "derush" && derushAvailable; };
        actions.windows.open = [this](const QString& id, const QString& value) { windows << id + ":" + value; };
    }
    std::unique_ptr<RecordingDetailView> sheet(const QUuid& id)
    {
        auto view = std::make_unique<RecordingDetailView>(*store, id, actions);
        // A fixed locale and time zone keep the expected texts the same on every machine: 10:05
        // UTC would read 11:05 in March on a computer set to Paris time.
        view->setDateFormat(QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
        view->show();
        return view;
    }
    static QString labelText(RecordingDetailView& view, const QString& name)
    {
        // Skips hidden labels of that name. An empty result therefore means that no such label is
        // visible, or that the visible one has no text, and it needs a sheet already shown.
        for (QLabel* label : view.findChildren<QLabel*>(name)) {
            if (label->isVisible())
                return label->text();
        }
        return {};
    }
    // Clicks the confirmation's button with that text.
    static void answer(RecordingDetailView& view, const QString& text)
    {
        ASSERT_TRUE(view.confirmation());
        for (QAbstractButton* b : view.confirmation()->buttons()) {
            if (b->text() == text) {
                b->click();
                // Leaves at once, as the click may close the box that these buttons belong to.
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
    static QStringList buttonTexts(QMessageBox* box)
    {
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        return texts;
    }

    bool derushAvailable = true;
    bool desktopOpens = true;
    QList<QUrl> opened;
    QStringList windows;
    DesktopFiles files;
    RecordingActions actions;
};

} // namespace

TEST_F(DetailViewTest, AReceivedTemoinOffersOnlyItsRemovalFromTheList)
{
    // No title is set, which is what brings up "Sans titre" below.
    Recording r;
    r.id = QUuid::createUuid();
    r.kind = Recording::Kind::Received;
    r.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
    r.temoinID = kTemoin;
    store->setItems({r});
    auto view = sheet(r.id);
    EXPECT_EQ(labelText(*view, "title"), QStringLiteral("Sans titre"));
    EXPECT_EQ(labelText(*view, "facts"), QStringLiteral("Témoin de quelqu'un · 14 mars 2025 10:05"));
    EXPECT_EQ(labelText(*view, "movieName"), QString());
    EXPECT_FALSE(view->button("Dérusher ma vidéo"));
    ASSERT_TRUE(view->button("Enlever de ma liste"));

    view->button("Enlever de ma liste")->click();
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Enlever de ta liste ?"));
    EXPECT_EQ(view->confirmation()->informativeText(),
              QStringLiteral("Les autres pourront toujours regarder le témoin avec leur lien."));
    EXPECT_EQ(buttonTexts(view->confirmation()).size(), 2);
    // The keys that answer a question without a click keep the entry.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        // The previous key may have closed the box or left it open; it is asked for again only
        // when it is gone, so each key meets an open question.
        if (!view->confirmation())
            view->button("Enlever de ma liste")->click();
        ASSERT_TRUE(view->confirmation());
        // The key goes where a real one would, to the button that has the focus, or to the box
        // itself when none has.
        QWidget* focused = view->confirmation()->focusWidget() ? view->confirmation()->focusWidget()
                                                               : view->confirmation();
        QTest::keyClick(focused, key);
        // Lets anything the key has queued take place before the entries are counted, or a removal
        // done a little later would go unseen.
        QCoreApplication::processEvents();
        EXPECT_EQ(store->items().size(), 1u);
    }
    if (!view->confirmation())
        view->button("Enlever de ma liste")->click();
    answer(*view, "Annuler");
    EXPECT_EQ(store->items().size(), 1u);

    view->button("Enlever de ma liste")->click();
    answer(*view, "Enlever de ma liste");
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(view->isVisible()); // closed
}

TEST_F(DetailViewTest, AnOwnTakeShowsItsMovieAndOpensTheDerushWindow)
{
    const QString movie = folder.file("Mon <b>discours & co — prise 1.mov");
    // The file has to exist: a take whose movie is not found offers no "La regarder".
    writeFile(movie, "movie");
    Recording take = ownTake("Mon discours", services.clock.now());
    take.filePath = movie;
    take.notes = reviewNotes(3);
    store->setItems({take});
    auto view = sheet(take.id);
    // The file name is shown as it is: no markup from a name.
    EXPECT_EQ(labelText(*view, "movieName"),
              QStringLiteral("Ta vidéo : <b>Mon &lt;b&gt;discours &amp; co — prise 1.mov</b>"));
    ASSERT_TRUE(view->button("Montrer dans le dossier"));
    view->button("La regarder")->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.back().toLocalFile(), movie);

    view->button("Envoyer à la personne qui monte")->click();
    // The movie's address is entry 0 from the click above, so the transfer page comes next, at 1.
    EXPECT_EQ(opened.at(1), RecordingActions::transferPage());
    EXPECT_EQ(opened.at(1).scheme(), QStringLiteral("https"));
    EXPECT_TRUE(view->isVisible());

    ASSERT_TRUE(view->button("Dérusher ma vidéo"));
    view->button("Dérusher ma vidéo")->click();
    EXPECT_EQ(windows, QStringList{"derush:" + take.id.toString(QUuid::WithoutBraces)});
    // Opening the derush window closes the sheet, whereas sending the movie left it open.
    EXPECT_FALSE(view->isVisible());

    derushAvailable = false; // no derush window in this build: no offer
    auto without = sheet(take.id);
    EXPECT_FALSE(without->button("Dérusher ma vidéo"));
}

TEST_F(DetailViewTest, WhenNothingCanOpenTheMovieTheSheetSaysWhereItIs)
{
    const QString movie = folder.file("Mon <b>discours — prise 1.mov");
    writeFile(movie, "movie");
    Recording take = ownTake("Mon discours", services.clock.now());
    take.filePath = movie;
    store->setItems({take});
    auto view = sheet(take.id);
    // Changed after the sheet is built, which works because the answer is read at the click.
    desktopOpens = false;
    view->button("La regarder")->click();
    auto* box = view->findChild<QMessageBox*>(QStringLiteral("desktopFailure"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("La vidéo ne s'ouvre pas"));
    EXPECT_TRUE(box->informativeText().endsWith(movie)) << box->informativeText().toStdString();
    // The path holds a `<b>`. A label left to detect its format could take it for markup and show
    // a path that differs from the real one.
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    box->close();
}

TEST_F(DetailViewTest, AMovedMovieAndLibraryChangesShowAtOnce)
{
    // No movie is written for this take, so the sheet starts in its moved state.
    Recording take = ownTake("Mon discours", services.clock.now());
    store->setItems({take});
    auto view = sheet(take.id);
    EXPECT_FALSE(view->button("La regarder"));
    bool movedShown = false;
    for (QLabel* label : view->findChildren<QLabel*>())
        movedShown |= label->isVisible() && label->text() == RecordingDetailView::movedText();
    EXPECT_TRUE(movedShown);
    view->button("Envoyer à la personne qui monte")->click();
    EXPECT_EQ(opened, QList<QUrl>{RecordingActions::transferPage()}); // nothing to reveal

    const QString moved = folder.file("ailleurs.mov");
    writeFile(moved, "movie");
    store->relocate(take.id, moved);
    // Asked of the same sheet, not a new one: it has to follow the store's change by itself.
    EXPECT_TRUE(view->button("La regarder"));

    view->button("Enlever de ma liste")->click();
    EXPECT_EQ(view->confirmation()->informativeText(), QStringLiteral("Ta vidéo reste sur ton ordinateur."));
    answer(*view, "Enlever de ma liste");
    EXPECT_TRUE(QFile::exists(moved)); // the movie stays on disk
}
