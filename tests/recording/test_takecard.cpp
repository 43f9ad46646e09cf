/*
 * Exercises the card shown for a finished take: its texts, its numbered steps, and its buttons for
 * derushing, copying the invitation and closing. The fixture prepares a take, and each test
 * adjusts it or adds it to the store before building a card. Window opening is recorded instead of
 * performed, and témoin announcements, clock and scheduler are moved by hand. The last test goes
 * through presentTakeCards, from the engine's signal to the library entry and the card's deletion.
 */
#include "libraryfixture.h"
#include "recording/ui/takecardview.h"
#include "support/enginetestservices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QString kLink = QStringLiteral("https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef");

class TakeCardTest : public LibraryFixture {
protected:
    TakeCardTest()
    {
        // Allows every window, so whether a button is offered depends on the take and the library
        // alone.
        actions.windows.canOpen = [](const QString&) { return true; };
        // Records each request as "id:value", for example "derush:" followed by the entry's id.
        actions.windows.open = [this](const QString& id, const QString& value) { windows << id + ":" + value; };
        const QString videos = folder.file("Vidéos");
        QDir().mkpath(videos);
        take.id = QUuid::createUuid();
        take.title = "Mon discours";
        take.person = "Zoé";
        take.take = 1;
        take.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
        take.duration = 125;
        take.file = videos + "/Mon discours — 2025-03-14 10h05 — prise 1.mov";
        take.bytes = 1'500'000;
        // Puts the present 130 s after the take began, 5 s past the end of its 125 s.
        services.clock.setNow(take.date.addSecs(130));
    }
    // The card is shown at once because label() skips hidden widgets. Locale and zone are pinned
    // to keep the date text the same on any machine.
    std::unique_ptr<TakeCardView> card()
    {
        auto view = std::make_unique<TakeCardView>(services, take, *store, temoins, actions);
        view->setDateFormat(QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
        view->show();
        return view;
    }
    // Returns the first visible label with that object name, or an empty string if there is none,
    // which then fails the comparison.
    static QString label(TakeCardView& view, const QString& name)
    {
        for (QLabel* l : view.findChildren<QLabel*>(name))
            if (l->isVisible())
                return test::asRead(l->text());
        return {};
    }

    FinishedTake take;
    FixedTemoinAnnouncements temoins;
    RecordingActions actions;
    QStringList windows;
};

} // namespace

TEST_F(TakeCardTest, ASoloTakeSaysWhereItIsAndOffersToDerushItsEntry)
{
    // The derush offer needs a library entry for the take, so it is added before the card is
    // built.
    store->add(take);
    auto view = card();
    EXPECT_EQ(label(*view, "summary"), QStringLiteral("« Mon discours » · prise 1 · 14 mars 10:05 · 2 min 05 s · 2 Mo"));
    EXPECT_EQ(label(*view, "folder"), QStringLiteral("Elle est dans le dossier <b>Vidéos</b>, sous le nom :"));
    EXPECT_EQ(label(*view, "fileName"), QStringLiteral("Mon discours — 2025-03-14 10h05 — prise 1.mov"));
    EXPECT_EQ(view->steps(), (QStringList{"1 Ta vidéo", "2 Pour le montage"}));

    // The same file filmed again: the newest entry is the take's.
    store->add(take);
    // This second entry was added after the card was built, so the card can't settle on an entry
    // at construction. The click has to lead to the last one added.
    const QUuid newest = store->items().back().id;
    ASSERT_TRUE(view->button("Dérusher ma vidéo"));
    view->button("Dérusher ma vidéo")->click();
    EXPECT_EQ(windows, QStringList{"derush:" + newest.toString(QUuid::WithoutBraces)});
    EXPECT_FALSE(view->isVisible());
}

TEST_F(TakeCardTest, NoDerushOfferWithOthersOrOutsideTheLibrary)
{
    auto alone = card();
    EXPECT_FALSE(alone->button("Dérusher ma vidéo")); // not in the library
    // Now the take is in the library, so the other participant alone is what withholds the offer.
    take.others = {"Léo"};
    store->add(take);
    auto shared = card();
    EXPECT_FALSE(shared->button("Dérusher ma vidéo"));
    EXPECT_TRUE(label(*shared, "summary").endsWith(QStringLiteral(" · avec Léo")));
}

TEST_F(TakeCardTest, FolderAndFileNamesNeverBecomeMarkup)
{
    // The folder name carries both HTML and Markdown marks. Its label is rich text, so the name
    // must be escaped inside the bold tags, and the asterisks must stay literal.
    const QString odd = folder.file("<i>Films & **co**");
    QDir().mkpath(odd);
    take.file = odd + "/<b>prise & co.mov";
    auto view = card();
    EXPECT_EQ(label(*view, "folder"),
              QStringLiteral("Elle est dans le dossier <b>&lt;i&gt;Films &amp; **co**</b>, sous le nom :"))
        << label(*view, "folder").toStdString();
    EXPECT_EQ(label(*view, "fileName"), QStringLiteral("<b>prise & co.mov"));
    // Qt's default format guesses rich text from tags, so "<b>" in a file name would vanish.
    // Hidden labels with this name are checked as well.
    for (QLabel* l : view->findChildren<QLabel*>("fileName"))
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST_F(TakeCardTest, TheTemoinStepFollowsTheSession)
{
    auto view = card();
    EXPECT_EQ(view->steps(), (QStringList{"1 Ta vidéo", "2 Pour le montage"}));
    // An upload in progress has a status but no link yet: the step appears in the open card,
    // without a copy button.
    temoins.set(std::nullopt, QStringLiteral("Témoin : fin de l'envoi…"));
    EXPECT_EQ(view->steps(), (QStringList{"1 Ta vidéo", "2 Le témoin de l'appel", "3 Pour le montage"}));
    EXPECT_FALSE(view->button("Copier l'invitation"));

    temoins.set(AnnouncedTemoin{kLink, "Léo", take.date.addSecs(-6)}, std::nullopt); // older than the take
    EXPECT_EQ(view->steps(), (QStringList{"1 Ta vidéo", "2 Pour le montage"}));
    // The announcement may slightly precede the take's date: 3 s before is accepted, whereas 6 s
    // before was taken as belonging to an earlier take.
    temoins.set(AnnouncedTemoin{kLink, "Léo", take.date.addSecs(-3)}, std::nullopt);
    EXPECT_EQ(view->steps(), (QStringList{"1 Ta vidéo", "2 Le témoin de l'appel", "3 Pour le montage"}));
    ASSERT_TRUE(view->button("Copier l'invitation"));

    // The invitation gives the date in the machine's local time, not in the card's pinned UTC, so
    // the expected text is computed rather than written out.
    view->button("Copier l'invitation")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Le témoin de l'enregistrement « Mon discours » (prise 1, %1, 2 min 05 s) est prêt, avec Zoé.\n"
                             "Regarde-le et note les endroits à couper ou à garder (le texte lu défile avec la vidéo) :\n")
                      .arg(QLocale(QLocale::French).toString(take.date.toLocalTime(), QStringLiteral("dd/MM/yyyy 'à' HH'h'mm")))
                  + kLink + QStringLiteral("\nLien privé, valable 30 jours."));
    EXPECT_TRUE(view->button("Copié : colle-le dans ton message"));
    // Copies happen at 0 s and 2 s. The label still reads "Copié" at 2 s, and the first copy's
    // reset restores it by 2.5 s. The second reset, due by 5.5 s, then finds the normal label and
    // must leave it so.
    services.scheduler.advance(2);
    view->button("Copié : colle-le dans ton message")->click();
    services.scheduler.advance(0.5); // the first copy's reset ends the label early
    EXPECT_TRUE(view->button("Copier l'invitation"));
    services.scheduler.advance(3);
    EXPECT_TRUE(view->button("Copier l'invitation"));
}

TEST_F(TakeCardTest, TheReadingScreenShowsTheCardOfEachFinishedTakeAndAddsItToTheLibrary)
{
    EngineTestServices engineServices;
    auto engine = engineServices.makeEngine();
    QWidget window;
    // A child widget counts as visible only if its window is shown.
    window.show();
    presentTakeCards(services, *engine, *store, temoins, actions, &window);
    // Emitting the signal directly stands for a whole recording. The test never adds the take
    // itself, so the entry found next comes from the handler.
    emit engine->takeFinished(take);
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items().front().filePath, take.file);
    // QPointer turns null when the card is deleted, which the last check relies on.
    QPointer<TakeCardView> shown = window.findChild<TakeCardView*>();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    shown->button("J'ai compris, fermer")->click();
    // Closing deletes the card through a deferred event, and no event loop runs here, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}
