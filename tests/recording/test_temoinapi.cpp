/*
 * Checks the client of the témoin service without the real service: link and token parsing, page
 * addresses, navigation choices, reply decoding and the three requests (look up, prolong, delete).
 * The fixture's helpers turn the callback methods into plain calls by waiting until the answer
 * comes. Replies are set on a local HTTP server, and a second one shows whether a redirect was
 * followed. The deadline tests move the clock in TestServices by hand, so sixty seconds pass at
 * once; there a request has to reach the server before the clock moves.
 */
#include "temoinfixture.h"
#include "recording/temoinpage.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

const QString kID = kTemoinID;
const QString kOwner = QStringLiteral("owner-token-42");
using Failure = TemoinLookup::Failure;

class TemoinApiTest : public ::testing::Test {
protected:
    // A client on the fixture's services and network manager, so a test can move the clock the
    // client waits on and find its replies under the manager.
    TemoinApi api(const QUrl& server) { return TemoinApi(services, network, server); }
    QUrl base() const { return server.url(QString()); }

    TemoinLookup fetch(TemoinApi& client, const QString& id = kID)
    {
        std::optional<TemoinLookup> answer;
        client.fetchInfo(id, &context, [&](TemoinLookup a) { answer = std::move(a); });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        // Without an answer the wait above has already failed the test. This fallback has no info
        // together with Failure::None, a pair that no case in the tests expects.
        return answer.value_or(TemoinLookup{std::nullopt, Failure::None});
    }
    std::optional<QDateTime> prolong(TemoinApi& client, const QString& owner = kOwner)
    {
        // A flag of its own is needed because an empty date is a real answer, the one given on
        // refusal.
        bool answered = false;
        std::optional<QDateTime> date;
        client.prolong(kID, owner, [&](std::optional<QDateTime> d) {
            date = d;
            answered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return date;
    }
    bool remove(TemoinApi& client, const QString& id = kID, const QString& owner = kOwner)
    {
        std::optional<bool> gone;
        client.deleteTemoin(id, owner, std::nullopt, [&](bool g) { gone = g; });
        EXPECT_TRUE(waitUntil([&] { return gone.has_value(); }));
        return gone.value_or(true);
    }

    TestServices services;
    QNetworkAccessManager network;
    LocalHttpServer server;
    // Target of the redirects; its request count must stay at zero.
    LocalHttpServer elsewhere;
    // Look-ups are tied to this object, and their callback is dropped once it is destroyed, as the
    // last test shows with an object of its own.
    QObject context;
};

} // namespace

TEST(TemoinID, IsReadFromTheLastPieceOfALink)
{
    // An id is 32 hexadecimal digits. Spaces around it are cut, capitals become small letters, and
    // an empty piece after a final "#" is passed over. The refused ones have 31 digits, 33 digits,
    // a "g", or nothing at all.
    const struct {
        const char* text;
        std::optional<QString> id;
    } cases[] = {
        {"https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef", kID},
        {"  0123456789ABCDEF0123456789ABCDEF\n", kID},
        {"https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef#", kID},
        {"0123456789abcdef0123456789abcdef", kID},
        {"https://lisorel.app/temoin.html#0123456789abcdef0123456789abcde", std::nullopt},
        {"https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef0", std::nullopt},
        {"0123456789abcdef0123456789abcdeg", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemoinApi::parseID(QString::fromUtf8(c.text)), c.id) << c.text;
}

TEST(TemoinID, OwnerTokensArePrintableAsciiUpTo256)
{
    EXPECT_TRUE(TemoinApi::isValidOwnerToken(QStringLiteral("a")));
    // 256 characters is the last length that passes; 257 below is the first that fails.
    EXPECT_TRUE(TemoinApi::isValidOwnerToken(QString(256, QLatin1Char('x'))));
    EXPECT_FALSE(TemoinApi::isValidOwnerToken(QString()));
    EXPECT_FALSE(TemoinApi::isValidOwnerToken(QString(257, QLatin1Char('x'))));
    // The token is sent as a header value, where a line break would start another header.
    EXPECT_FALSE(TemoinApi::isValidOwnerToken(QStringLiteral("a\r\nX-Other: 1")));
    EXPECT_FALSE(TemoinApi::isValidOwnerToken(QStringLiteral("jeton-é")));
}

TEST(TemoinPage, AddressCarriesTheIdAndTheEncodedDisplayName)
{
    TestServices services;
    QNetworkAccessManager network;
    const TemoinApi api(services, network, QUrl(QStringLiteral("https://lisorel.app")));
    // An empty name leaves out the whole "&nom=" part. "&" and "#" inside a name are encoded, as
    // they would otherwise read as separators of the address.
    const struct {
        const char* name;
        const char* address;
    } cases[] = {
        {"Zoé Martin", "https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef&nom=Zo%C3%A9%20Martin"},
        {"", "https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef"},
        {"&#", "https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef&nom=%26%23"},
        {"Алёна 李", "https://lisorel.app/temoin.html#0123456789abcdef0123456789abcdef"
                      "&nom=%D0%90%D0%BB%D1%91%D0%BD%D0%B0%20%E6%9D%8E"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api.pageURL(kID, QString::fromUtf8(c.name)).toString(QUrl::FullyEncoded), QString::fromUtf8(c.address))
            << c.name;
    // Letters stay letters before QUrl writes the address out.
    EXPECT_EQ(encodedDisplayName(QStringLiteral("Zoé Martin")), QStringLiteral("Zoé%20Martin"));
    // A combining accent stays with its letter, while the "!" after it becomes %21.
    EXPECT_EQ(encodedDisplayName(QStringLiteral("e\u0301!")), QStringLiteral("e\u0301%21"));
    EXPECT_TRUE(api.pageURL(QStringLiteral("0123"), QStringLiteral("Zoé")).isEmpty());
    // parseID() accepts capitals and lowers them, but pageURL() wants the id already in small
    // letters.
    EXPECT_TRUE(api.pageURL(kID.toUpper(), QString()).isEmpty());
    EXPECT_TRUE(TemoinApi(services, network, QUrl(QStringLiteral("http://lisorel.app"))).pageURL(kID, {}).isEmpty());
}

TEST(TemoinPage, NavigationStaysOnTheMakersOrigin)
{
    const QUrl maker(QStringLiteral("https://lisorel.app"));
    using N = TemoinNavigation;
    // The origin is scheme, host and port together: ":443" is the https default and so the same
    // origin, while http or port 8443 is another. Elsewhere the click decides, and only for web
    // addresses: http and https open in the browser when clicked, while file, data, javascript and
    // mailto are cancelled even then. A host that merely begins with the maker's name counts as
    // another site.
    const struct {
        const char* url;
        bool clicked;
        N expected;
    } cases[] = {
        {"https://lisorel.app/temoin.html#x", false, N::Load},
        {"https://lisorel.app:443/autre.html", true, N::Load},
        {"https://example.org/", true, N::OpenInBrowser},
        {"http://example.org/", true, N::OpenInBrowser},
        {"https://example.org/", false, N::Cancel},
        {"https://LISOREL.app.example.org/", true, N::OpenInBrowser},
        {"http://lisorel.app/", false, N::Cancel},
        {"https://lisorel.app:8443/", false, N::Cancel},
        {"file:///etc/passwd", true, N::Cancel},
        {"data:text/html,<p>x</p>", true, N::Cancel},
        {"javascript:alert(1)", true, N::Cancel},
        {"mailto:zoe@example.org", true, N::Cancel},
        {"about:blank", false, N::Cancel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideTemoinNavigation(QUrl(QString::fromUtf8(c.url)), c.clicked, maker), c.expected) << c.url;
}

TEST(TemoinLookupReply, DecodesOnlyWhatItUnderstands)
{
    // A missing or null field stays empty and an unknown one is ignored. A field of the wrong type
    // refuses the whole reply, even a single number among the names in "others".
    const struct {
        const char* body;
        std::optional<TemoinInfo> info;
    } cases[] = {
        {R"({"temoin":{}})", TemoinInfo{}},
        {R"({"temoin":{"title":"Discours","person":"Zoé","others":["Léo"],"startedAt":1000,"duration":12.5,)"
         R"("expiresAt":86400000,"extra":true}})",
         TemoinInfo{QStringLiteral("Discours"), QStringLiteral("Zoé"), QStringList{QStringLiteral("Léo")}, 1000, 12.5,
                    86400000}},
        {R"({"temoin":{"title":null,"duration":null}})", TemoinInfo{}},
        {R"({"temoin":{"title":5}})", std::nullopt},
        {R"({"temoin":{"others":["Léo",3]}})", std::nullopt},
        {R"({"temoin":{"expiresAt":"demain"}})", std::nullopt},
        {R"({"temoin":[]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeTemoinLookup(QByteArray(c.body)), c.info) << c.body;
    // 86,400,000 ms is 24 × 60 × 60 × 1000, exactly one day after the start of 1970.
    EXPECT_EQ(TemoinInfo{.expiresAt = 86400000}.expiryDate(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    // Far beyond what a 64-bit count of milliseconds can hold, so there must be no date instead of
    // an overflowing conversion.
    EXPECT_EQ(dateFromUnixMs(1e300), std::nullopt);
}

TEST_F(TemoinApiTest, LooksUpATemoinByItsStatus)
{
    const QString path = QStringLiteral("/temoin/") + kID;
    // The status comes before the body: a 403 with a well-formed témoin is still Refused. The long
    // title is valid JSON, so its size alone, just over maxBodyBytes, makes it fail as Decoding.
    const struct {
        LocalHttpServer::Response response;
        Failure failure;
    } cases[] = {
        {{200, R"({"temoin":{"title":"Discours"}})"}, Failure::None},
        {{200, R"({"nothing":1})"}, Failure::Decoding},
        {{200, "{\"temoin\":{\"title\":\"" + QByteArray(int(TemoinApi::maxBodyBytes), 'a') + "\"}}"},
         Failure::Decoding},
        {{404, "gone"}, Failure::Absent},
        {{403, R"({"temoin":{}})"}, Failure::Refused},
        {{500}, Failure::Refused},
        {{307, {}, elsewhere.url(path).toEncoded()}, Failure::Refused},
    };
    TemoinApi client = api(base());
    for (const auto& c : cases) {
        // The path stays the same from case to case and gets a new answer before each look-up.
        server.route(path, c.response);
        const TemoinLookup answer = fetch(client);
        EXPECT_EQ(answer.failure, c.failure) << c.response.status;
        // Info and failure exclude each other: info comes with Failure::None and with no other
        // value.
        EXPECT_EQ(answer.info.has_value(), c.failure == Failure::None);
    }
    // The 307 of the last case is still in place, so this is one more chance for a redirect to be
    // followed.
    EXPECT_EQ(fetch(client).info, std::nullopt);
    EXPECT_EQ(elsewhere.requestCount(), 0) << "a redirect is never followed";
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().method, "GET");
    // Header names ignore case, so the headers are lowered before the search. A look-up needs no
    // owner token and must not send one.
    EXPECT_FALSE(server.requests().first().headers.toLower().contains("x-temoin-owner"));
}

TEST_F(TemoinApiTest, ProlongsWithTheOwnerTokenAndReadsOnlyANumericExpiry)
{
    const QString path = QStringLiteral("/temoin/") + kID + QStringLiteral("/prolonger");
    // The expiry has to be a JSON number in an object: the same digits in quotes or in an array
    // give no date. A 403 gives none either, even with a good body.
    const struct {
        LocalHttpServer::Response response;
        std::optional<QDateTime> expiry;
    } cases[] = {
        {{200, R"({"expiresAt":86400000})"}, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC)},
        {{200, R"({"expiresAt":"86400000"})"}, std::nullopt},
        {{200, R"({"other":1})"}, std::nullopt},
        {{200, R"([86400000])"}, std::nullopt},
        {{403, R"({"expiresAt":86400000})"}, std::nullopt},
        {{307, {}, elsewhere.url(path).toEncoded()}, std::nullopt},
    };
    TemoinApi client = api(base());
    for (const auto& c : cases) {
        server.route(path, c.response);
        // Four cases share status 200, so a failure prints the body to tell them apart.
        EXPECT_EQ(prolong(client), c.expiry) << c.response.body.toStdString();
    }
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the owner token never leaves for another server";
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, path);
    EXPECT_TRUE(request.headers.contains("X-Temoin-Owner: owner-token-42"));
}

TEST_F(TemoinApiTest, DeletesWhenTheServiceSaysGoneOrUnknown)
{
    const QString path = QStringLiteral("/temoin/") + kID;
    // A 404 counts as deleted, since the témoin is gone either way. Other failures must report
    // false, because the témoin may still be there.
    const struct {
        LocalHttpServer::Response response;
        bool gone;
    } cases[] = {
        {{200}, true},
        {{404}, true},
        {{403}, false},
        {{500}, false},
        {{307, {}, elsewhere.url(path).toEncoded()}, false},
    };
    TemoinApi client = api(base());
    for (const auto& c : cases) {
        server.route(path, c.response);
        EXPECT_EQ(remove(client), c.gone) << c.response.status;
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(server.requests().first().method, "DELETE");
    EXPECT_TRUE(server.requests().first().headers.contains("X-Temoin-Owner: owner-token-42"));
}

TEST_F(TemoinApiTest, SendsNothingForABadIdOrTokenOrAServerThatIsNotHttps)
{
    // The four calls below still answer through their callbacks, or the helpers would fail on
    // their wait. They are refused before anything is sent, as the request count of zero shows.
    TemoinApi client = api(base());
    EXPECT_EQ(fetch(client, QStringLiteral("../../etc")).failure, Failure::Refused);
    EXPECT_FALSE(remove(client, QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
    // A line break in the token would split the request's headers.
    EXPECT_FALSE(remove(client, kID, QStringLiteral("a\nb")));
    EXPECT_EQ(prolong(client, QString()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);

    // Plain http is accepted for the local test server but not for another host. Refused, not
    // Transport, tells that the client turned it down before trying the network.
    TemoinApi plain = api(QUrl(QStringLiteral("http://192.0.2.1")));
    EXPECT_EQ(fetch(plain).failure, Failure::Refused);
    EXPECT_FALSE(remove(plain));
}

TEST_F(TemoinApiTest, GivesUpOnAServerThatNeverAnswersAfterSixtySeconds)
{
    // The last value makes the server keep the request without answering. The one route serves
    // both the look-up and the deletion.
    server.route(QStringLiteral("/temoin/") + kID, {200, {}, {}, true});
    TemoinApi client = api(base());
    std::optional<TemoinLookup> lookup;
    std::optional<bool> gone;
    client.fetchInfo(kID, &context, [&](TemoinLookup a) { lookup = a; });
    client.deleteTemoin(kID, kOwner, std::nullopt, [&](bool g) { gone = g; });
    // Both requests have to be under way before the clock moves, or the test would not show a
    // waiting reply being given up on.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));

    services.scheduler.advance(59.5);
    // Gives an answer sent too early the chance to arrive; without it the next check could pass by
    // luck.
    QCoreApplication::processEvents();
    EXPECT_FALSE(lookup || gone);
    // 59.5 + 0.5 reaches the sixty seconds exactly.
    services.scheduler.advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return lookup && gone; }));
    EXPECT_EQ(lookup->failure, Failure::Transport);
    // Nobody knows whether the deletion went through, so it must not be reported as done.
    EXPECT_FALSE(*gone);
}

TEST_F(TemoinApiTest, AServerThatTricklesItsAnswerIsGivenUpOnAtTheDeadline)
{
    // Leading spaces are legal JSON, so these 1013 bytes would decode if they all arrived. Only
    // the time they take can make the look-up fail.
    LocalHttpServer::Response trickle{200, QByteArray(1000, ' ') + R"({"temoin":{}})"};
    trickle.flow = LocalHttpServer::Response::Flow::Trickle;
    server.route(QStringLiteral("/temoin/") + kID, trickle);
    TemoinApi client = api(base());
    std::optional<TemoinLookup> lookup;
    client.fetchInfo(kID, &context, [&](TemoinLookup a) { lookup = a; });
    // The network manager is the parent of its replies, which lets the test reach one that the
    // client keeps to itself.
    ASSERT_TRUE(waitUntil([&] { return network.findChild<QNetworkReply*>() != nullptr; }));
    int progress = 0;
    QObject::connect(network.findChild<QNetworkReply*>(), &QNetworkReply::downloadProgress, [&] { ++progress; });

    // A byte every 25 s of the test's clock: never idle for the 60 s limit.
    double elapsed = 0;
    // The clock goes 25, 50, 75: nothing may come at 50 and the failure must be there at 75, the
    // first step past 60. Twice the deadline ends the loop should the client never give up.
    while (!lookup && elapsed < 2 * TemoinApi::deadline) {
        const int seen = progress;
        // New data must come in before each step of the clock. A limit that started again with
        // every byte would then never run out, and the test would catch it.
        ASSERT_TRUE(waitUntil([&] { return progress > seen; }));
        services.scheduler.advance(25);
        elapsed += 25;
        EXPECT_EQ(lookup.has_value(), elapsed >= TemoinApi::deadline) << elapsed;
    }
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->failure, Failure::Transport);
}

TEST_F(TemoinApiTest, ALookUpWhoseContextIsGoneNeverAnswers)
{
    server.route(QStringLiteral("/temoin/") + kID, {200, {}, {}, true});
    TemoinApi client = api(base());
    bool answered = false;
    // On the heap, so that it can be destroyed while the request is still waiting.
    auto sheet = std::make_unique<QObject>();
    client.fetchInfo(kID, sheet.get(), [&](TemoinLookup) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    sheet.reset();
    // Passes the deadline, which would otherwise report a Transport failure to the callback.
    services.scheduler.advance(60);
    // A late answer could be queued behind other events, so several rounds are run before looking
    // at the flag.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
