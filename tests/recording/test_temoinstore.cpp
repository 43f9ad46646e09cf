/*
 * Checks how the library store joins a témoin announced during a call to the take it was filmed
 * with, whichever of the two comes first, and which owner tokens it keeps. The tests use
 * LibraryFixture directly: they set the clock, call addTemoin() and add() in the order under test,
 * then look at the entries, the stored credentials and the library file. The clock matters,
 * because the store compares the time of arrival with the end of the take.
 */
#include "libraryfixture.h"

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");

// A take with a fresh id, so the cases can reuse the same date and length without being mistaken
// for one another.
FinishedTake finishedTake(const QDateTime& date, double duration)
{
    FinishedTake take;
    take.id = QUuid::createUuid();
    take.title = QStringLiteral("Mon discours");
    take.take = 1;
    take.date = date;
    take.duration = duration;
    take.file = QStringLiteral("/films/Mon discours.mov");
    return take;
}

} // namespace

TEST_F(LibraryFixture, ALongTakeGetsTheTemoinThatArrivesAfterItsEnd)
{
    const QDateTime now = services.clock.now();
    Recording take = ownTake(QStringLiteral("long"), now.addSecs(-15 * 60));
    // Started 15 minutes ago and 8 minutes long. It shows that the delay is counted from the end
    // of the take, since the start alone would be too far back.
    take.duration = 8 * 60; // ended 7 minutes ago
    store->setItems({take});
    const QString server = QStringLiteral("https://relais.example.org");
    store->addTemoin(kTemoin, QStringLiteral("tok"), std::nullopt, QStringLiteral("Zoé"), QString(), true, server);
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items().front().temoinID, kTemoin);
    EXPECT_EQ(store->items().front().temoinServer, server) << "where the témoin lives";
    // Announced again from another relay: it still lives where it was filmed.
    store->addTemoin(kTemoin, std::nullopt, std::nullopt, QStringLiteral("Zoé"), QString(), true,
                     QStringLiteral("https://autre.example.org"));
    // The second announcement finds the témoin by its id and must not replace the server already
    // noted.
    EXPECT_EQ(store->items().front().temoinServer, server);
}

TEST_F(LibraryFixture, ATakeSavedAfterItsTemoinArrivedTakesItOver)
{
    const QDateTime start = services.clock.now();
    const double length = 120;
    const QDateTime expiry = start.addDays(30);
    // The limit lies between 540 and 660 seconds after the end. A témoin from before the start
    // belongs to something else, and without attach-to-recent even a timely one stays apart.
    const struct {
        const char* what;
        double arrivalAfterEnd; // seconds after the take's end
        bool fromTheCall;       // addTemoin with attach-to-recent, as the session's news do
        bool adopted;
    } cases[] = {
        {"while the save dialog is open", 20, true, true},
        {"nine minutes after the end", 540, true, true},
        {"eleven minutes after the end", 660, true, false},
        {"before the take started", -length - 5, true, false},
        {"added without attach-to-recent", 20, false, false},
    };
    for (const auto& c : cases) {
        // The cases share one store and one témoin id, so entries and tokens of the case before
        // have to go first.
        store->setItems({});
        credentials.tokens.clear();
        // For example 120 + 20 puts the arrival 140 s after the start, and the case before the
        // take gives -5 s.
        services.clock.setNow(start.addMSecs(qint64((length + c.arrivalAfterEnd) * 1000)));
        store->addTemoin(kTemoin, QStringLiteral("tok"), expiry, QStringLiteral("Zoé"), QStringLiteral("Titre"),
                         c.fromTheCall, QStringLiteral("http://127.0.0.1:8080"));
        // The take is saved five seconds after the témoin came, so the témoin is already listed
        // when add() looks for one.
        services.clock.advance(5);
        store->add(finishedTake(start, length));

        const auto& items = store->items();
        if (c.adopted) {
            ASSERT_EQ(items.size(), 1u) << c.what;
            // The two entries become one: témoin id, token, expiry and server come from the
            // témoin, while kind and title are those of the take.
            const Recording& entry = items.front();
            EXPECT_EQ(entry.kind, Recording::Kind::Mine) << c.what;
            EXPECT_EQ(entry.temoinID, kTemoin) << c.what;
            EXPECT_EQ(entry.temoinOwner, QStringLiteral("tok")) << c.what;
            EXPECT_EQ(entry.expiresAt, expiry) << c.what;
            EXPECT_EQ(entry.temoinServer, QStringLiteral("http://127.0.0.1:8080")) << c.what;
            EXPECT_EQ(entry.title, QStringLiteral("Mon discours")) << c.what;
            EXPECT_EQ(credentials.tokens.at(kTemoin), QStringLiteral("tok")) << c.what;
            EXPECT_EQ(fileArray().size(), 1) << c.what;
        } else {
            // Not adopted means nothing is lost: the received témoin keeps its own entry and the
            // take gets a second one without a témoin.
            ASSERT_EQ(items.size(), 2u) << c.what;
            EXPECT_EQ(items.front().kind, Recording::Kind::Received) << c.what;
            EXPECT_EQ(items.back().temoinID, std::nullopt) << c.what;
        }
    }
}

TEST_F(LibraryFixture, OnlyOwnerTokensThatCanTravelAreKept)
{
    for (const QString& bad : {QString(), QStringLiteral("a\r\nX-Autre: 1"), QString(257, QLatin1Char('x')),
                               QStringLiteral("jeton-é")}) {
        store->setItems({});
        store->addTemoin(kTemoin, bad, std::nullopt, QStringLiteral("Zoé"), QString(), false);
        // A bad token costs only the token; the témoin itself is still listed.
        EXPECT_EQ(store->items().front().temoinOwner, std::nullopt);
        EXPECT_TRUE(credentials.tokens.empty());
    }

    QJsonObject entry = encoded(ownTake(QStringLiteral("A"), services.clock.now()));
    entry.insert("temoinID", kTemoin);
    entry.insert("temoinOwner", "deux\nlignes");
    writeEntries({entry});
    // The file and the credentials both offer a token with a line break, so falling back from one
    // to the other must not let it in.
    credentials.tokens[kTemoin] = QStringLiteral("trois\nlignes");
    reopen();
    EXPECT_EQ(store->items().front().temoinOwner, std::nullopt);
    // Reopening also takes the bad token out of the library file, and not just out of memory.
    EXPECT_FALSE(fileArray().at(0).toObject().contains("temoinOwner"));
}
