// The témoin page of the real relay, over https, watched in the témoin window
// as a participant who received the link would.
#include "callrelay.h"
#include "temoinuploads.h"
#include "webenginetest.h"

#include "recording/temoinapi.h"
#include "recording/ui/temoinwindow.h"
#include "support/testservices.h"

#include <QTemporaryDir>
#include <QWebEngineView>

using namespace lisorel;
using namespace lisorel::test;

// Joins the upload helpers, which talk to the relay through `base`, to a window that shows the
// page. The relay runs with its own data folder, and the page is read by evaluating scripts in it.
class TemoinPageTest : public ::testing::Test, public TemoinUploads {
protected:
    TemoinPageTest()
    {
        useTestWebEngine();
        // The relay's port is known once it runs, so the address is put together here and not in
        // the member's declaration.
        base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(relay.pageURL().port()));
    }
    ~TemoinPageTest() override
    {
        // The window goes first, and the events it leaves behind are handled while the relay and
        // the services still exist.
        window.reset();
        QCoreApplication::processEvents();
    }
    void watch(const QString& id, const QString& viewer)
    {
        const TemoinApi api(services, apiNetwork, base);
        // The viewer's name travels in the page's address, so an empty one gives an address
        // without it.
        window = std::make_unique<TemoinWindow>(services, api.pageURL(id, viewer));
        window->resize(1000, 640);
        window->show();
    }
    QString text(const QString& element)
    {
        // An element that is not on the page reads as an empty string instead of a script error.
        // An expected empty text therefore does not prove that the element exists.
        return evaluate(window->page(), "(document.getElementById('" + element + "') || {}).textContent", turn()).toString();
    }
    QVariant run(const QString& script) { return evaluate(window->page(), script, turn()); }
    std::function<void()> turn()
    {
        // The scheduler belongs to the test and does not run by itself. Waits call this between
        // checks so that due work is done; without it the window could wait for good.
        return [this] { services.scheduler.runDue(); };
    }
    bool shows(const QString& element, const QString& expected)
    {
        return spinUntil([&] { return text(element) == expected; }, 30000, turn());
    }

    QTemporaryDir data;
    // Declared after `data`, whose path it needs at construction and which must outlive it.
    CallRelay relay{{QStringLiteral("--data"), data.filePath(QStringLiteral("temoins"))}};
    QTemporaryDir folder;
    TestServices services;
    QNetworkAccessManager apiNetwork;
    std::unique_ptr<TemoinWindow> window;
};

TEST_F(TemoinPageTest, ShowsTheTemoinAsTextWithAMovieThatKnowsItsLength)
{
    ASSERT_TRUE(relay.isRunning());
    QJsonObject details = TemoinUploads::details();
    // Markup with a script in it: the page has to show it letter for letter. The checks below want
    // the raw title back and no img element made from it.
    details["title"] = "<img src=x onerror=\"document.title='piégé'\">Mon discours";
    details["text"] = "Bonjour à tous et bienvenue";
    const Made t = upload(liveWebm(folder.filePath(QStringLiteral("live.webm"))), true, details);

    watch(t.id, QStringLiteral("Zoé Martin"));
    // The other texts are read once, without waiting, so this wait for the filled page has to come
    // before them.
    ASSERT_TRUE(shows(QStringLiteral("people"), QStringLiteral("Avec Zoé, Léo")));
    EXPECT_EQ(text(QStringLiteral("title")), details["title"].toString());
    EXPECT_EQ(run("document.querySelectorAll('img').length"), QVariant(0));
    EXPECT_EQ(text(QStringLiteral("left")), QStringLiteral("Il sera effacé dans 30 jours."));
    EXPECT_EQ(text(QStringLiteral("viewer")), QStringLiteral("Tu regardes en tant que Zoé Martin."));
    EXPECT_TRUE(text(QStringLiteral("when")).startsWith(QStringLiteral("Filmé le ")));
    EXPECT_TRUE(run("document.getElementById('download').getAttribute('href')")
                    .toString()
                    .endsWith("/video?telecharger=1"));
    // A recorder's movie has no length of its own: the service wrote it in.
    ASSERT_TRUE(spinUntil([&] { return run("document.getElementById('movie').readyState >= 1").toBool(); }, 30000,
                          turn()));
    // The movie lasts about two seconds; the margin allows for the length not being exact to the
    // frame.
    EXPECT_NEAR(run("document.getElementById('movie').duration").toDouble(), 2.0, 0.2);
    // The read text, a word at a time, lit as the movie plays.
    EXPECT_EQ(run("document.querySelectorAll('#text span').length"), QVariant(5));
    // Jumping to 1.5 s replaces playing up to it, so the test does not depend on playback speed.
    run("const v = document.getElementById('movie'); v.currentTime = 1.5; true");
    // Lighting a word must leave the whole text as it was. At 1.5 s the lit word is "tous", the
    // third of the five.
    EXPECT_TRUE(spinUntil([&] { return text(QStringLiteral("text")) == "Bonjour à tous et bienvenue"
                                       && run("document.querySelector('#text span.current')?.textContent")
                                              == QVariant("tous"); },
                          30000, turn()));
}

TEST_F(TemoinPageTest, LongNamesWrapInsideTheWindow)
{
    ASSERT_TRUE(relay.isRunning());
    // A hundred letters without a space or hyphen, which ordinary line breaking cannot split. The
    // names in "others" do have such places, so both kinds are tried.
    const QString word(100, QLatin1Char('W'));
    QJsonObject details = TemoinUploads::details();
    details["title"] = word;
    details["person"] = word;
    details["others"] = QJsonArray{QStringLiteral("Marie-Christine Éléonore ").repeated(4)};
    const Made t = upload(liveWebm(folder.filePath(QStringLiteral("live.webm"))), true, details);
    watch(t.id, word);
    ASSERT_TRUE(
        spinUntil([&] { return text(QStringLiteral("people")).startsWith(QStringLiteral("Avec W")); }, 30000, turn()));
    for (const char* element : {"title", "people", "viewer"}) {
        SCOPED_TRACE(element);
        const QString id = QString::fromLatin1(element);
        // Two separate ways to overflow: the text can be wider than its own box, or the box can
        // reach past the window's right edge.
        EXPECT_TRUE(run("(() => { const e = document.getElementById('" + id
                        + "'); return e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().right <= "
                          "document.documentElement.clientWidth; })()")
                        .toBool());
    }
    // Catches whatever else would make the page scroll sideways, beyond the three elements above.
    EXPECT_TRUE(run("document.documentElement.scrollWidth <= document.documentElement.clientWidth").toBool());
}

TEST_F(TemoinPageTest, AGoneTemoinSaysSo)
{
    ASSERT_TRUE(relay.isRunning());
    const Made t = upload(liveWebm(folder.filePath(QStringLiteral("live.webm"))));
    // Deleted before the window opens, so the page meets a témoin that is already gone at its
    // first look-up.
    ASSERT_EQ(http("DELETE", "/temoin/" + t.id, {}, t.owner).status, 200);
    watch(t.id, {});
    EXPECT_TRUE(shows(QStringLiteral("status"),
                      QStringLiteral("Ce témoin n'existe plus : il a été supprimé, ou les 30 jours sont passés.")));
    EXPECT_EQ(text(QStringLiteral("viewer")), QString());
}
