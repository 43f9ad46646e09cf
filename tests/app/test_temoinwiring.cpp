// The témoins of a séance reach the library and the take card through the
// application's own session, as a main window wires them.
#include "app/application.h"
#include "app/temoins.h"
#include "app/ui/mainwindow.h"
#include "appfixture.h"
#include "base/serveraddress.h"
#include "recording/recordingsstore.h"
#include "recording/temoinapi.h"
#include "support/faketransport.h"

#include <QSignalSpy>

using namespace lisorel;

namespace {
const QString kID = QStringLiteral("0123456789abcdef0123456789abcdef");
}

// Puts the application's own session on a fake transport, so that tests can play the other
// participant's messages.
class TemoinWiring : public StoreFixture {
protected:
    TemoinWiring()
        : application(services, folder.path(), [this] {
              return std::make_unique<SharedSession>(services, QStringLiteral("CLIENT"), transports.factory());
          })
    {
    }
    void receive(const SessionMessage& message) { transports.last().receive(encodeMessage(message)); }
    // In room "ROOM" with Léa ("p2"), who shared the text "Discours".
    void joinRoom()
    {
        test::joinRoom(application.session(), transports);
        // Léa's shared text gives the témoin entry its title: the témoin message itself carries
        // just an id and a sender.
        receive(SessionMessage{.type = "script", .text = "Bonjour à tous", .hash = scriptHash("Bonjour à tous"),
                               .title = "Discours", .from = "p2"});
    }

    FakeTransports transports;
    test::TestApplication application;
};

TEST_F(TemoinWiring, AReceivedTemoinBecomesALibraryEntryAndTheCardsNews)
{
    // A main window wires the session when it is shown.
    MainWindow window(services, application);
    window.show();
    // Both listeners exist before the message comes in; the spy would miss a signal sent earlier.
    SessionTemoinAnnouncements news(application.session());
    QSignalSpy changed(&news, &TemoinAnnouncements::changed);
    joinRoom();
    receive(SessionMessage{.type = "temoin", .from = "p2", .temoin = kID});

    const std::vector<Recording>& items = application.recordings().items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.front().temoinID, std::optional<QString>(kID));
    EXPECT_EQ(items.front().person, std::optional<QString>(QStringLiteral("Léa")));
    EXPECT_EQ(items.front().title, QStringLiteral("Discours"));
    EXPECT_FALSE(items.front().temoinOwner);
    EXPECT_EQ(items.front().temoinServer, application.session().webServer().toString(QUrl::StripTrailingSlash))
        << "the relay it came through";

    ASSERT_TRUE(news.lastTemoin());
    EXPECT_TRUE(news.lastTemoin()->link.endsWith(QStringLiteral("/temoin.html#") + kID));
    EXPECT_EQ(news.lastTemoin()->sender, QStringLiteral("Léa"));
    // At least one: the signal may come more than once for a single témoin.
    EXPECT_GE(changed.count(), 1);
}

TEST_F(TemoinWiring, TheTemoinServiceAndItsLinksFollowTheRelayTheUserSet)
{
    SharedSession& session = application.session();
    // What each relay setting must lead to: ws becomes http and wss becomes https, host and port
    // are kept and the path is replaced. Text that is no address falls back to serverBase().
    const struct {
        const char* relay;
        QString prefix;
    } cases[] = {
        {"ws://127.0.0.1:8080/relais", "http://127.0.0.1:8080/temoin.html#"},
        {"wss://relais.example.org/relais", "https://relais.example.org/temoin.html#"},
        {"pas une adresse", serverBase() + "/temoin.html#"},
    };
    for (const auto& c : cases) {
        // Set on the session but read through TemoinApi::shared(), so this also checks that the
        // session passes the setting on.
        session.setServerURL(QString::fromUtf8(c.relay));
        EXPECT_EQ(TemoinApi::shared().pagePrefix().toStdString(), c.prefix.toStdString()) << c.relay;
        // Derives the service address from the page prefix: the 12 characters of "temoin.html#"
        // come off the end and "temoin/" goes on, so the two must share scheme, host and port.
        EXPECT_EQ(TemoinApi::shared().serviceBase().toString().toStdString(),
                  c.prefix.chopped(QStringLiteral("temoin.html#").size()).toStdString() + "temoin/")
            << c.relay;
    }
}
