/*
 * Exercises two views against a local HTTP server: the detail sheet of a recording and the
 * dialogue that adds a received link to the library. A test first puts its entries in the store
 * and sets the server's answer for a path, then opens the view, because a sheet sends its lookup
 * as soon as it opens. Answers come back through the event loop, so the checks wait for a
 * condition on the model, the store or the server's request count before they read labels and
 * buttons. Timeouts and label resets are reached by advancing the services' scheduler by hand.
 * What the library kept is read back through the store, in some tests after it has been reopened
 * from its file.
 */
#include "temoinfixture.h"

#include "recording/ui/addtemoindialog.h"
#include "recording/ui/recordingdetailview.h"
#include "recording/ui/temoinactions.h"
#include "recording/ui/temoinblockview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Opens detail sheets whose window actions are replaced by recorders, so a test can tell which
// window would have opened without creating one.
class TemoinBlockTest : public TemoinFixture {
protected:
    TemoinBlockTest()
    {
        actions.windows.canOpen = [](const QString& id) { return id == "temoin" || id == "derush"; };
        // Each opening is kept as "id:value", so a window "temoin" opened for an id x appears in
        // the list as "temoin:x".
        actions.windows.open = [this](const QString& id, const QString& value) { windows << id + ":" + value; };
        addTemoinActions(actions, services, api);
        server.route(lookupPath(), {500}); // the service says nothing unless a test asks
    }
    // The sheet is given the entry's id, not the entry itself, so r must already be in the store.
    // The French locale and UTC are set by hand to keep the displayed dates the same on every
    // machine.
    std::unique_ptr<RecordingDetailView> sheet(const Recording& r)
    {
        auto view = std::make_unique<RecordingDetailView>(*store, r.id, actions);
        view->setDateFormat(QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
        view->show();
        return view;
    }
    // An own take with its témoin, the owner's token known or not.
    Recording takeWithTemoin(bool owner)
    {
        // Dated one hour before the test clock's present, so the take always lies in the past.
        Recording r = ownTake(QStringLiteral("Mon discours"), services.clock.now().addSecs(-3600));
        r.temoinID = kTemoinID;
        if (owner)
            r.temoinOwner = QStringLiteral("jeton");
        return r;
    }
    static TemoinBlockView* block(RecordingDetailView& view) { return view.findChild<TemoinBlockView*>(); }
    static QString status(RecordingDetailView& view) { return visibleLabel(view, QStringLiteral("temoinStatus")); }
    // Goes through the labels of that object name and returns the text of the first visible one,
    // or an empty string when none is visible. A hidden label that still carries an old text is
    // therefore not mistaken for what the user sees.
    static QString visibleLabel(RecordingDetailView& view, const QString& name)
    {
        QCoreApplication::processEvents(); // what a redraw added shows at the next turn
        for (QLabel* label : view.findChildren<QLabel*>(name)) {
            if (label->isVisible())
                return test::asRead(label->text());
        }
        return {};
    }
    QStringList windows;
    RecordingActions actions;
};

} // namespace

TEST(TemoinStatusLine, CountsTheDaysLeftRoundedUp)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    // A started day counts as a whole one: 36 hours are 1.5 days and give 2, 10 hours give 1, and
    // exactly 24 hours stay at 1. A date already past gives 0 rather than a negative number, and 0
    // takes the singular "jour". Without an expiry the sentence about erasing is left out.
    const struct {
        std::optional<QDateTime> expiry;
        const char* text;
    } cases[] = {
        {now.addSecs(36 * 3600), "Témoin de l'appel — il sera effacé dans 2 jours."},
        {now.addSecs(10 * 3600), "Témoin de l'appel — il sera effacé dans 1 jour."},
        {now.addSecs(24 * 3600), "Témoin de l'appel — il sera effacé dans 1 jour."},
        {now.addSecs(-3600), "Témoin de l'appel — il sera effacé dans 0 jour."},
        {now.addDays(30), "Témoin de l'appel — il sera effacé dans 30 jours."},
        {std::nullopt, "Témoin de l'appel."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(temoinStatusLine(c.expiry, now), QString::fromUtf8(c.text));
}

TEST_F(TemoinBlockTest, TheServicesAnswerIsMergedIntoTheEntryAndKeptForOfflineOpenings)
{
    Recording r = takeWithTemoin(false);
    // Title and duration are emptied so that the values found later can only have come from the
    // service's answer.
    r.title.clear();
    r.duration.reset();
    store->setItems({r});
    const QDateTime expiry = services.clock.now().addSecs(36 * 3600);
    answerLookup(R"({"title":"Discours du lundi","duration":75,"expiresAt":)" + ms(expiry) + "}");
    {
        // The inner scope destroys this sheet before the store is reopened, so no view is left on
        // the library while it is read again.
        auto view = sheet(r);
        // The expiry was absent from the entry, so its arrival shows that the answer has been
        // merged; the other fields can be checked from here on.
        ASSERT_TRUE(waitUntil([&] { return entry().expiresAt.has_value(); }));
        EXPECT_EQ(entry().expiresAt, expiry);
        EXPECT_EQ(entry().title, QStringLiteral("Discours du lundi"));
        EXPECT_EQ(entry().duration, 75.0);
        EXPECT_EQ(status(*view), QStringLiteral("Témoin de l'appel — il sera effacé dans 2 jours."));
        // The 75 seconds of the answer are shown as 1 minute and 15 seconds.
        EXPECT_TRUE(visibleLabel(*view, "facts").contains(QStringLiteral("1 min 15 s")));
        EXPECT_EQ(visibleLabel(*view, "title"), QStringLiteral("Discours du lundi — prise 1"));
        EXPECT_FALSE(block(*view)->button("Le garder 30 jours de plus")); // no token: not the owner
    }
    reopen();
    EXPECT_EQ(entry().expiresAt, expiry); // written to the file

    server.route(lookupPath(), {500});
    auto again = sheet(entry());
    // One lookup came from the first sheet and one from this one. Reaching two means the second
    // lookup was sent, although the expiry was already known from the file.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));
    QCoreApplication::processEvents();
    // The failed lookup must not wipe what an earlier answer left: the expiry of 36 hours still
    // reads as 2 days.
    EXPECT_EQ(status(*again), QStringLiteral("Témoin de l'appel — il sera effacé dans 2 jours."));
    EXPECT_EQ(entry().title, QStringLiteral("Discours du lundi"));
}

TEST_F(TemoinBlockTest, ATemoinTheServiceNoLongerKnowsShowsOnlyThatItIsGone)
{
    store->setItems({takeWithTemoin(true)});
    server.route(lookupPath(), {404});
    auto view = sheet(entry());
    // Checked before the answer has been handled: deleting is offered as long as the service has
    // not said that the témoin is gone.
    ASSERT_TRUE(view->button("Supprimer"));
    ASSERT_TRUE(waitUntil([&] { return view->model().absent(); }));
    EXPECT_EQ(status(*view), TemoinBlockModel::absentText());
    EXPECT_TRUE(block(*view)->findChildren<QPushButton*>().isEmpty());
    EXPECT_TRUE(view->button("Enlever de ma liste")); // only the removal from the list is left
    // The 404 changes what the sheet shows, not the stored entry, which keeps its id until the
    // user removes it from the list.
    EXPECT_EQ(entry().temoinID, kTemoinID);
}

TEST_F(TemoinBlockTest, TheOwnerKeepsItThirtyMoreDaysEvenAfterClosingTheSheet)
{
    store->setItems({takeWithTemoin(true)});
    const QString prolong = lookupPath() + QStringLiteral("/prolonger");
    // The last member set to true holds the answer back, so this request ends by its timeout and
    // not by a reply.
    server.route(prolong, {200, {}, {}, true});
    auto view = sheet(entry());
    QPushButton* button = block(*view)->button("Le garder 30 jours de plus");
    ASSERT_TRUE(button);
    button->click();
    // The button is looked up again by its text instead of reusing the earlier pointer, since a
    // redraw may have replaced it. Deleting is blocked too while the request is under way.
    EXPECT_FALSE(block(*view)->button("Le garder 30 jours de plus")->isEnabled());
    EXPECT_FALSE(view->button("Supprimer")->isEnabled());
    // The two requests are the lookup made on opening and the one to prolong. The timeout is
    // advanced only once both have reached the server, otherwise the second might not have
    // started.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    services.scheduler.advance(TemoinApi::timeout); // the request gives up
    ASSERT_TRUE(waitUntil([&] { return view->model().failure().has_value(); }));
    EXPECT_EQ(visibleLabel(*view, "failure"), TemoinBlockModel::prolongFailedText());
    EXPECT_TRUE(block(*view)->button("Le garder 30 jours de plus")->isEnabled());
    // A failed attempt must not invent a new expiry: the entry still has none, and the button is
    // enabled for another try.
    EXPECT_FALSE(entry().expiresAt);

    // 45 days differ on purpose from the 30 named on the button: the entry must take the date the
    // service answers, not one computed here.
    const QDateTime expiry = services.clock.now().addDays(45);
    server.route(prolong, {200, R"({"expiresAt":)" + ms(expiry) + "}"});
    block(*view)->button("Le garder 30 jours de plus")->click();
    view.reset(); // the answer still reaches the library
    ASSERT_TRUE(waitUntil([&] { return entry().expiresAt.has_value(); }));
    EXPECT_EQ(entry().expiresAt, expiry);
    // The owner's token stored in the entry travels in this header.
    EXPECT_TRUE(server.requests().last().headers.contains("X-Temoin-Owner: jeton"));
    reopen();
    EXPECT_EQ(entry().expiresAt, expiry);
}

TEST_F(TemoinBlockTest, CopyingTheInvitationShowsCopiedForTwoAndAHalfSecondsAfterEachClick)
{
    Recording r = takeWithTemoin(false);
    // With neither take number nor duration, the invitation falls back to "prise 1" and "0 s"
    // instead of leaving gaps in its sentence.
    r.take.reset();
    r.duration.reset();
    store->setItems({r});
    auto view = sheet(r);
    block(*view)->button("Copier l'invitation")->click();
    const QString invitation = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(invitation.contains(QStringLiteral("(prise 1, ")));
    EXPECT_TRUE(invitation.contains(QStringLiteral(", 0 s)")));
    EXPECT_TRUE(invitation.contains(api.pageLink(kTemoinID)));
    services.scheduler.advance(2);
    // Buttons are found by their text, so this lookup also shows that two seconds after the first
    // click the label still says it was copied.
    block(*view)->button("Copié : colle-le dans ton message")->click();
    services.scheduler.advance(0.5); // the first click's reset
    EXPECT_TRUE(block(*view)->button("Copier l'invitation"));
    services.scheduler.advance(2);
    EXPECT_TRUE(block(*view)->button("Copier l'invitation"));
}

TEST_F(TemoinBlockTest, ReviewingTheTemoinOpensItsWindowAndClosesTheSheet)
{
    store->setItems({takeWithTemoin(false)});
    auto view = sheet(entry());
    block(*view)->button("Dérusher le témoin")->click();
    EXPECT_EQ(windows, QStringList{"temoin:" + kTemoinID});
    EXPECT_FALSE(view->isVisible());
}

// The relay address changed since: an entry that kept where its témoin lives is
// looked up, linked, prolonged and deleted there; an older one that kept
// nothing asks the relay set now.
TEST_F(TemoinBlockTest, ATemoinIsLookedUpWhereItLivesAfterTheRelayChanged)
{
    // The trailing slash is removed because the page's path, which begins with a slash, is
    // appended to this text further down.
    const QString here = server.url(QString()).toString(QUrl::StripTrailingSlash);
    LocalHttpServer other;
    other.route(lookupPath(), {404});
    // From here the relay set in the application is the other server, which answers 404. A lookup
    // sent there by mistake would mark the témoin absent and raise that server's count.
    api.setServer(other.url(QString()));
    const QDateTime expiry = services.clock.now().addDays(10);
    answerLookup(R"({"expiresAt":)" + ms(expiry) + "}");
    // Lookup and prolongation answer with different dates, 10 and 40 days from now, so each wait
    // below can tell which of the two has been merged.
    server.route(lookupPath() + QStringLiteral("/prolonger"), {200, R"({"expiresAt":)" + ms(expiry.addDays(30)) + "}"});

    Recording kept = takeWithTemoin(true);
    kept.temoinServer = here;
    store->setItems({kept});
    auto view = sheet(entry());
    ASSERT_TRUE(waitUntil([&] { return entry().expiresAt == expiry; }));
    EXPECT_FALSE(view->model().absent());
    block(*view)->button("Copier l'invitation")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(here + QStringLiteral("/temoin.html#") + kTemoinID));
    block(*view)->button("Le garder 30 jours de plus")->click();
    ASSERT_TRUE(waitUntil([&] { return entry().expiresAt == expiry.addDays(30); }));
    // The deletion uses the same path as the lookup, and a 404 to it counts as done. The route is
    // changed only now because the first lookup needed a real answer.
    server.route(lookupPath(), {404});
    view->model().deleteForEveryone();
    // The recording is the user's own, so deleting the témoin for everyone clears its id and
    // leaves the entry in the library.
    ASSERT_TRUE(waitUntil([&] { return store->items().front().temoinID == std::nullopt; }));
    // Checked before the older entry is opened, because that one does reach the other server and
    // brings the count to 1.
    EXPECT_EQ(other.requestCount(), 0);
    EXPECT_EQ(server.requests().last().method, "DELETE");

    // Written before entries kept their server: on the relay set now.
    store->setItems({takeWithTemoin(false)});
    auto older = sheet(entry());
    ASSERT_TRUE(waitUntil([&] { return older->model().absent(); }));
    EXPECT_EQ(other.requestCount(), 1);
}

TEST_F(TemoinBlockTest, DeletingForEveryoneGoesThroughTheService)
{
    // A received entry without a local file has nothing left once its témoin is deleted, so
    // success removes the whole entry and not just the id, unlike an own take.
    Recording received = takeWithTemoin(true);
    received.kind = Recording::Kind::Received;
    received.filePath.reset();
    store->setItems({received});
    // The 500 answers both the lookup on opening and the DELETE, which share this path. The failed
    // deletion leaves the entry in place, so the second attempt below can use the same sheet.
    server.route(lookupPath(), {500});
    auto view = sheet(received);
    view->model().deleteForEveryone();
    ASSERT_TRUE(waitUntil([&] { return view->model().failure().has_value(); }));
    EXPECT_EQ(visibleLabel(*view, "failure"), RecordingDetailModel::deleteFailedText());

    server.route(lookupPath(), {404}); // already gone counts as deleted
    view->model().deleteForEveryone();
    ASSERT_TRUE(waitUntil([&] { return store->items().empty(); }));
    EXPECT_EQ(server.requests().last().method, "DELETE");
    EXPECT_FALSE(view->isVisible());
}

namespace {

// Drives the dialogue as a user would, through its field and keys, and compares the library before
// and after.
class AddTemoinTest : public TemoinFixture {
protected:
    std::unique_ptr<AddTemoinDialog> dialog()
    {
        auto d = std::make_unique<AddTemoinDialog>(services, api, *store);
        d->show();
        return d;
    }
    // Pastes the link into the empty field and presses Return there.
    static void paste(AddTemoinDialog& d, const QString& link)
    {
        // The dialogue stays open after an error and is used again for the next link, so an
        // earlier text would otherwise be joined to the pasted one.
        d.field()->clear();
        QGuiApplication::clipboard()->setText(link);
        QTest::keySequence(d.field(), QKeySequence::Paste);
        QTest::keyClick(d.field(), Qt::Key_Return);
    }
    QString link(const QString& id = kTemoinID) const { return api.pageLink(id); }
};

} // namespace

TEST_F(AddTemoinTest, ALinkThatFailsLeavesTheLibraryAsItWas)
{
    // The last column counts the requests a link may cause: a link cut by one character or a plain
    // word is refused without asking the server, while a complete link costs exactly one. An
    // answer of 200 whose JSON has none of the expected keys is reported like a service out of
    // reach.
    const struct {
        QString link;
        LocalHttpServer::Response response;
        QString error;
        int requests;
    } cases[] = {
        {link().chopped(1), {200}, AddTemoinModel::incompleteText(), 0},
        {QStringLiteral("bonjour"), {200}, AddTemoinModel::incompleteText(), 0},
        {link(), {404}, AddTemoinModel::absentText(), 1},
        {link(), {500}, AddTemoinModel::offlineText(), 1},
        {link(), {200, "{\"autre\":1}"}, AddTemoinModel::offlineText(), 1},
    };
    auto d = dialog();
    // The hint is found by its position, second among the dialogue's labels, so a label inserted
    // before it would break this check.
    EXPECT_EQ(d->findChildren<QLabel*>().at(1)->text(),
              QStringLiteral("Colle le lien reçu (il commence par ") + api.pagePrefix() + QStringLiteral("…)."));
    for (const auto& c : cases) {
        server.route(lookupPath(), c.response);
        // The server's count runs on through the cases, so each one is measured by the difference
        // from here.
        const int before = server.requestCount();
        paste(*d, c.link);
        ASSERT_TRUE(waitUntil([&] { return !d->model().working(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(d->errorLabel()->text(), c.error) << c.link.toStdString();
        EXPECT_EQ(server.requestCount() - before, c.requests);
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_TRUE(store->items().empty());

    QUrl nowhere;
    {
        LocalHttpServer closed; // nobody listens there once it is gone
        nowhere = closed.url(QString());
    }
    TemoinApi offline(services, network, nowhere);
    AddTemoinDialog alone(services, offline, *store);
    paste(alone, link());
    // This dialogue is never shown, so the error is read from its model and not from the label.
    ASSERT_TRUE(waitUntil([&] { return alone.model().error().has_value(); }));
    EXPECT_EQ(*alone.model().error(), AddTemoinModel::offlineText());
}

TEST_F(AddTemoinTest, AReceivedTemoinIsAddedOnceThenRefreshed)
{
    const QDateTime started(QDate(2026, 2, 27), QTime(18, 30), Qt::UTC);
    const QDateTime expiry = started.addDays(30);
    answerLookup(R"({"title":"Discours","person":"Zoé","others":["Léo","Ana"],"startedAt":)" + ms(started)
                 + R"(,"duration":312.5,"expiresAt":)" + ms(expiry) + "}");
    auto d = dialog();
    // Messages often add blanks or change the case of a link. Spaces, a newline and capitals must
    // still lead to the same id, which is checked below in its usual form.
    paste(*d, QStringLiteral("  ") + link().toUpper() + QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] { return !d->isVisible(); }));
    ASSERT_EQ(store->items().size(), 1u);
    const Recording added = entry();
    EXPECT_EQ(added.kind, Recording::Kind::Received);
    EXPECT_EQ(added.temoinID, kTemoinID);
    EXPECT_EQ(added.title, QStringLiteral("Discours"));
    EXPECT_EQ(added.person, QStringLiteral("Zoé"));
    EXPECT_EQ(added.date, started);
    EXPECT_EQ(added.duration, 312.5);
    EXPECT_EQ(added.others, (QStringList{"Léo", "Ana"}));
    EXPECT_EQ(added.expiresAt, expiry);
    // A received témoin carries no owner's token, no take number and no local file; these belong
    // to the user's own takes.
    EXPECT_FALSE(added.temoinOwner || added.take || added.filePath);
    EXPECT_EQ(added.temoinServer, api.serverText()) << "where it was found";
    EXPECT_EQ(fileArray().size(), 1);

    const QDateTime later = expiry.addDays(10);
    // The second answer leaves out the duration and changes the title. The refresh takes over
    // date, expiry and others, clears the missing duration, but keeps the title the entry already
    // has.
    answerLookup(R"({"title":"Autre","others":["Léo"],"startedAt":)" + ms(started.addSecs(60))
                 + R"(,"expiresAt":)" + ms(later) + "}");
    auto second = dialog();
    paste(*second, link());
    ASSERT_TRUE(waitUntil([&] { return !second->isVisible(); }));
    ASSERT_EQ(store->items().size(), 1u);
    // The same id shows that the entry was updated in place, not removed and added again.
    EXPECT_EQ(entry().id, added.id);
    EXPECT_EQ(entry().expiresAt, later);
    EXPECT_EQ(entry().date, started.addSecs(60));
    EXPECT_EQ(entry().duration, std::nullopt);
    EXPECT_EQ(entry().others, QStringList{"Léo"});
    EXPECT_EQ(entry().title, QStringLiteral("Discours"));
}

TEST_F(AddTemoinTest, AnOwnTakeWithThatTemoinOnlyGetsItsExpiry)
{
    Recording own = ownTake(QStringLiteral("Mon discours"), services.clock.now());
    own.temoinID = kTemoinID;
    store->setItems({own});
    const QDateTime expiry = services.clock.now().addDays(30);
    // The answer offers another title, a start, a duration and an empty list as well; for an own
    // take these must all be ignored in favour of what was recorded here.
    answerLookup(R"({"title":"Autre","startedAt":0,"duration":1,"others":[],"expiresAt":)" + ms(expiry) + "}");
    auto d = dialog();
    paste(*d, link());
    ASSERT_TRUE(waitUntil([&] { return !d->isVisible(); }));
    Recording expected = own;
    expected.expiresAt = expiry;
    // Comparing with a full copy of the entry, changed in one field, also catches a change to a
    // field that nobody thought of checking.
    EXPECT_EQ(store->items(), std::vector<Recording>{expected});
}

TEST_F(AddTemoinTest, WithoutAStartTheNewEntryKeepsTodaysDate)
{
    answerLookup(R"({"person":"Zoé"})");
    auto d = dialog();
    d->field()->setText(link());
    // The text is set from code and not typed, so the model is given the link directly before the
    // button is used.
    d->model().setLink(link());
    d->addButton()->click();
    // Disabled while the lookup runs, so a second click cannot start another one.
    EXPECT_FALSE(d->addButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !d->isVisible(); }));
    ASSERT_EQ(store->items().size(), 1u);
    // Without a start in the answer the date is the test clock's present; the other missing values
    // stay empty instead of being made up.
    EXPECT_EQ(entry().date, services.clock.now());
    EXPECT_EQ(entry().title, QString());
    EXPECT_FALSE(entry().duration || entry().expiresAt);
    EXPECT_TRUE(entry().others.isEmpty());
}
