// The call page's messages, the call panel's layout and the session panel's
// states: pure functions, as tables.
#include "session/callpage.h"
#include "session/callpanellayout.h"

#include "base/defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lisorel;

namespace {

// A text that does not parse fails the test but does not stop it; the caller then gets an empty
// object.
QJsonObject object(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

// Comparing parsed objects ignores spaces and key order, so the expected JSON can be wrapped over
// several lines. Where order or spacing counts, the tests compare the raw text instead.
QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(CallPageMessages, StateListsEveryMemberAndWritesCredentialsOnlyWhenThereAreSome)
{
    // The first server has no user name or credential and p2 has no call flag: these are the two
    // cases where a value is missing.
    const CallRoom room{
        .myID = "me",
        .iceServers = {{.urls = {"stun:stun.test:3478"}},
                       {.urls = {"turn:turn.test:3478", "turns:turn.test:443"}, .username = "u", .credential = "c"}},
        .connected = true,
        .active = true,
        .members = {{.id = "me", .name = "Moi", .call = true},
                    {.id = "p2", .name = "<b>Léa</b>"},
                    {.id = "p3", .name = "Tom", .call = false}},
    };
    const QString text = callStateMessage(room);
    // No name, id or URL in this room contains a space, so any space found would come from the
    // formatting.
    EXPECT_FALSE(text.contains(' ')) << "compact";
    // A missing call flag is written as false, just like p3's explicit one, while missing
    // credentials leave their keys out altogether. The name with markup passes through unchanged
    // as text.
    EXPECT_EQ(object(text), parsed(R"({"type":"state","myID":"me","connected":true,"active":true,
        "iceServers":[{"urls":["stun:stun.test:3478"]},
                      {"urls":["turn:turn.test:3478","turns:turn.test:443"],"username":"u","credential":"c"}],
        "peers":[{"id":"me","name":"Moi","call":true},{"id":"p2","name":"<b>Léa</b>","call":false},
                 {"id":"p3","name":"Tom","call":false}]})"));

    // An empty room still writes each key, with empty strings and arrays, so the page need not
    // handle absent ones.
    EXPECT_EQ(object(callStateMessage({})),
              parsed(R"({"type":"state","myID":"","connected":false,"active":false,"iceServers":[],"peers":[]})"));
}

TEST(CallPageMessages, OtherMessagesToThePage)
{
    // A word position below zero is written as 0, as the row with -1 shows. The "temoinStart" row
    // has quotes and a line break, which must survive the escaping.
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {callPageMessage("join"), R"({"type":"join"})"},
        {callPageMessage("leave"), R"({"type":"leave"})"},
        {callPageMessage("temoinStop"), R"({"type":"temoinStop"})"},
        {temoinPosMessage(42), R"({"type":"temoinPos","word":42})"},
        {temoinPosMessage(-1), R"({"type":"temoinPos","word":0})"},
        {temoinStartMessage("Titre « x »", "Moi", {"Léa", "Tom"}, "Un\ntexte \"cité\""),
         R"({"type":"temoinStart","title":"Titre « x »","person":"Moi","others":["Léa","Tom"],
             "text":"Un\ntexte \"cité\""})"},
        {callDiagPayload("message perdu"), R"({"diag":{"state":"message perdu"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(object(c.text), parsed(c.expected)) << c.text.toStdString();
    // The position is written with "type" then "word".
    EXPECT_EQ(temoinPosMessage(7), R"({"type":"temoinPos","word":7})");
}

TEST(CallPageMessages, TheTemoinTextsFitWhatTheServiceTakes)
{
    // One repeat is 16 bytes in UTF-8: 15 characters, of which "à" takes two bytes. 40,000 repeats
    // give the 640,000.
    const QString words = QStringLiteral("Bonjour à tous ").repeated(40000); // 640,000 bytes
    const QString accents = QStringLiteral("é").repeated(300000);          // no space at all
    // One byte per letter, so this text sits exactly on the limit: the limit itself is allowed,
    // and cutting starts beyond it.
    const QString fits = QString(kTemoinTextBytes, QLatin1Char('a'));
    const struct {
        const char* what;
        QString text;
        bool cut;
    } cases[] = {
        {"words", words, true},
        {"two-byte letters", accents, true},
        {"a text just as long as allowed", fits, false},
        {"a short text", QStringLiteral("Bonjour"), false},
    };
    for (const auto& c : cases) {
        // The limit is measured on the decoded text, so bytes that JSON escaping adds do not count
        // here.
        const QString sent = object(temoinStartMessage("Titre", "Moi", {}, c.text)).value("text").toString();
        if (!c.cut) {
            EXPECT_EQ(sent, c.text) << c.what;
            continue;
        }
        EXPECT_LE(sent.toUtf8().size(), kTemoinTextBytes) << c.what;
        // The lower bound keeps the cut from dropping much more than it must: the kept text and
        // the note together end within 300 bytes of the limit.
        EXPECT_GT(sent.toUtf8().size(), kTemoinTextBytes - 300) << c.what;
        ASSERT_TRUE(sent.endsWith(temoinCutNote())) << c.what;
        // What is left once the note is taken off must be an unchanged beginning of the original
        // text.
        const QString kept = sent.chopped(temoinCutNote().size());
        EXPECT_TRUE(c.text.startsWith(kept)) << c.what;
        // Cutting between the two bytes of an "é" would decode to a replacement character, so its
        // absence shows that the cut falls between characters.
        EXPECT_FALSE(kept.contains(QChar::ReplacementCharacter)) << c.what;
    }
    // The text kept before the note ends with the space that followed the last whole word. The
    // text without any space has no such place and is cut between two letters instead.
    EXPECT_TRUE(object(temoinStartMessage("Titre", "Moi", {}, words)).value("text").toString().endsWith(
        QStringLiteral(" ") + temoinCutNote()))
        << "cut after a word";

    // Each "é" is two bytes, so this name is twice as long as allowed.
    const QString longName = QStringLiteral("é").repeated(kTemoinNameBytes);
    const QJsonObject message = object(temoinStartMessage(longName, longName, {longName, "Léa"}, "Bonjour"));
    // Half as many letters as the limit has bytes fill it. Names are cut without a note, and the
    // same limit holds for the title, the person and each of the others.
    for (const QString& name : {message.value("title").toString(), message.value("person").toString(),
                                message.value("others").toArray().at(0).toString()})
        EXPECT_EQ(name, longName.left(kTemoinNameBytes / 2));
    EXPECT_EQ(message.value("others").toArray().at(1).toString(), "Léa");
}

TEST(CallPageMessages, RtcKeepsItsOrderAndQuotesTheSender)
{
    // The raw text is compared: "type", "from", "data", in that order, with the data inserted as
    // the JSON text it was given as.
    EXPECT_EQ(callRtcMessage("p2", R"({"kind":"offer","sdp":"v=0"})"),
              R"({"type":"rtc","from":"p2","data":{"kind":"offer","sdp":"v=0"}})");
    // A sender id that would end the string or the object stays inside its quotes.
    const QString hostile = QStringLiteral("x\"});alert(1);//\u2028\\");
    // The id holds a quote, a U+2028 line separator and a final backslash, which would escape the
    // closing quote if written as it is. Reading the id back unchanged, with the data still intact
    // after it, shows that each was escaped properly.
    const QJsonObject read = object(callRtcMessage(hostile, "[1,2]"));
    EXPECT_EQ(read.value("from").toString(), hostile);
    EXPECT_EQ(read.value("data").toArray(), (QJsonArray{1, 2}));

    // An accented letter stays as it is, while a quote, a backslash and a line break are escaped.
    // An empty text still gives its two quotes.
    const std::pair<QString, QString> quoted[] = {
        {"", R"("")"}, {"a\"b", R"("a\"b")"}, {"é\n", "\"é\\n\""}, {"\\", R"("\\")"},
    };
    for (const auto& [text, literal] : quoted)
        EXPECT_EQ(jsonQuoted(text), literal) << text.toStdString();
}

TEST(CallPageMessages, PageMessagesAreReadWithTheirOwnTypes)
{
    using M = CallPageMessage;
    // The 123 milliseconds are there to show that the expiry is not rounded to whole seconds.
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    // Data is kept as compact JSON text and may be an object or an array, but not a string. An
    // expiry that is no number, or too large for a date like 1e300, is dropped while the rest of
    // the message stands. An unknown type is still read, without its extra members; only a body
    // that is no object, or has no string as its type, gives nothing.
    const struct {
        const char* json;
        std::optional<M> expected;
    } cases[] = {
        {R"({"type":"ready"})", M{.type = "ready"}},
        {R"({"type":"rtc","to":"p2","data":{"kind":"ice","n":1}})",
         M{.type = "rtc", .to = "p2", .data = R"({"kind":"ice","n":1})"}},
        {R"({"type":"rtc","to":"p2","data":[1,"a"]})", M{.type = "rtc", .to = "p2", .data = R"([1,"a"])"}},
        // A member of another type than its own counts as absent.
        {R"({"type":"rtc","to":7,"data":"offer"})", M{.type = "rtc"}},
        {R"({"type":"inCall","on":true})", M{.type = "inCall", .on = true}},
        {R"({"type":"inCall","on":"false"})", M{.type = "inCall"}},
        {R"({"type":"temoin","state":"ready","id":"abc","owner":"o","expiresAt":1767225600123})",
         M{.type = "temoin", .state = "ready", .id = "abc", .owner = "o", .expiresAt = expiry}},
        {R"({"type":"temoin","state":"ready","expiresAt":"demain"})", M{.type = "temoin", .state = "ready"}},
        {R"({"type":"temoin","state":"ready","expiresAt":1e300})", M{.type = "temoin", .state = "ready"}},
        {R"({"type":"temoin","state":"error","message":"réseau"})",
         M{.type = "temoin", .state = "error", .message = "réseau"}},
        {R"({"type":"autre","extra":{"x":1}})", M{.type = "autre"}},
        // Not a message at all.
        {R"({"to":"p2"})", std::nullopt},
        {R"({"type":3})", std::nullopt},
        {R"(["ready"])", std::nullopt},
        {R"("ready")", std::nullopt},
        {"{\"type\":\"ready\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readCallPageMessage(QString::fromUtf8(c.json)), c.expected) << c.json;
}

TEST(CallPageMessages, OnlyThePageOwnHttpsHostCountsAsThePage)
{
    // The https page names no port, so 443 is implied: a URL that writes it out has the same
    // origin, while 8443 shares just the host.
    const char* page = "https://appel.lisorel.test/appel-mac.html";
    // A relay of this computer serves its page over plain http.
    const char* local = "http://127.0.0.1:8080/appel-mac.html";
    // The origin test is the stricter one: no row has the same origin without the same host. For
    // the local page, another port or scheme keeps the host but loses the origin, and "localhost"
    // does not count as 127.0.0.1.
    const struct {
        const char* page;
        const char* url;
        bool host;
        bool origin;
    } cases[] = {
        {page, "https://appel.lisorel.test/", true, true},
        {page, "https://appel.lisorel.test:443/autre.html", true, true},
        {page, "https://APPEL.lisorel.test/", true, true},
        {page, "https://appel.lisorel.test:8443/", true, false},
        {page, "http://appel.lisorel.test/", false, false},
        {page, "https://evil.appel.lisorel.test/", false, false},
        {page, "https://appel.lisorel.test.evil/", false, false},
        {page, "https://lisorel.test/", false, false},
        {page, "about:blank", false, false},
        {page, "", false, false},
        {local, "http://127.0.0.1:8080/temoin.html", true, true},
        {local, "http://127.0.0.1:9090/", true, false},
        {local, "https://127.0.0.1:8080/", true, false},
        {local, "http://127.0.0.2:8080/", false, false},
        {local, "http://localhost:8080/", false, false},
        // Plain http to another computer has no such place.
        {"http://x/appel-mac.html", "http://x/", false, false},
        {"file:///appel-mac.html", "https://x/", false, false},
    };
    for (const auto& c : cases) {
        // The URL under test comes first and the page second. Both are QUrl, so swapping them
        // would still compile.
        EXPECT_EQ(isCallPageHost(QUrl(c.url), QUrl(c.page)), c.host) << c.page << " " << c.url;
        EXPECT_EQ(isCallPageOrigin(QUrl(c.url), QUrl(c.page)), c.origin) << c.page << " " << c.url;
    }
    // The server's port is kept and the page's path is added to it.
    EXPECT_EQ(callPageURL(QUrl("https://relais.test:8443")), QUrl("https://relais.test:8443/appel-mac.html"));
}

TEST(CallPanelLayout, GeometryFromTheSettingsAndTheContainer)
{
    // Sizes 0, 1 and 2 are 240, 360 and 520 wide; stored values outside that range take the
    // nearest one. At the right edge, left is 1100 - 16 - 360 = 724. A stored place may go as far
    // as 1100 - 360 = 740 and 750 - 40 = 710, so (900, 900) is drawn at (740, 710). Folding makes
    // the video height 0 and leaves the width alone.
    const struct {
        CallPanelSettings settings;
        QSizeF container;
        CallPanelGeometry expected;
    } cases[] = {
        // The defaults: 360 wide, 16 from the right and the top.
        {{}, {1100, 750}, {.left = 724, .top = 16, .width = 360, .videoHeight = 0.62 * 360 + 44}},
        {{.size = 0}, {1100, 750}, {.left = 844, .top = 16, .width = 240, .videoHeight = 0.62 * 240 + 44}},
        {{.size = 5, .x = 10, .y = 20}, {1100, 750}, {.left = 10, .top = 20, .width = 520, .videoHeight = 366.4}},
        {{.size = -3, .folded = true}, {1100, 750}, {.left = 844, .top = 16, .width = 240, .videoHeight = 0}},
        // A stored place beyond the container is brought back inside.
        {{.x = 900, .y = 900}, {1100, 750}, {.left = 740, .top = 710, .width = 360, .videoHeight = 267.2}},
        // Narrower than the panel: a stored left edge goes to 0, the right-edge place goes negative.
        {{.x = 50}, {300, 750}, {.left = 0, .top = 16, .width = 360, .videoHeight = 267.2}},
        {{}, {300, 750}, {.left = -76, .top = 16, .width = 360, .videoHeight = 267.2}},
        // Lower than 40 points: the top at 0; a negative top too.
        {{}, {1100, 30}, {.left = 724, .top = 0, .width = 360, .videoHeight = 267.2}},
        {{.y = -50}, {1100, 750}, {.left = 724, .top = 0, .width = 360, .videoHeight = 267.2}},
    };
    for (const auto& c : cases) {
        const CallPanelGeometry g = callPanelGeometry(c.settings, c.container);
        EXPECT_DOUBLE_EQ(g.left, c.expected.left) << c.settings.size << " " << c.settings.x;
        EXPECT_DOUBLE_EQ(g.top, c.expected.top) << c.settings.y;
        EXPECT_DOUBLE_EQ(g.width, c.expected.width);
        // The height comes from a product with 0.62, which has no exact binary form: for the
        // widest panel, 0.62 * 520 + 44 = 366.4. A small tolerance absorbs the rounding.
        EXPECT_NEAR(g.videoHeight, c.expected.videoHeight, 1e-9);
    }
}

TEST(CallPanelLayout, SizeButtonsStepFromTheStoredValue)
{
    const struct {
        // Smaller is the stored value less one but at least 0, larger is one more but at most 2.
        // The stored value is not clamped first, so 5 steps down to 4, which is still drawn at the
        // widest size, and -2 steps up to -1.
        int stored, smaller, larger;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 2}, {5, 4, 2}, {-2, 0, -1}};
    for (const auto& c : cases) {
        const CallPanelSettings s{.size = c.stored};
        EXPECT_EQ(s.smaller(), c.smaller) << c.stored;
        EXPECT_EQ(s.larger(), c.larger) << c.stored;
    }
}

TEST(CallPanelLayout, StoredValuesThatAreNotFiniteNumbersReadAsDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A string counts as absent even when it spells a number or "true". A fraction is truncated,
    // 1.7 to 1, and a huge size stops at half the int range, so that adding one in larger() cannot
    // overflow.
    const struct {
        QJsonObject stored;
        CallPanelSettings expected;
    } cases[] = {
        {{}, {}},
        {{{"call.size", 2}, {"call.folded", true}, {"call.x", 12.5}, {"call.y", 40}},
         {.size = 2, .folded = true, .x = 12.5, .y = 40}},
        {{{"call.size", "2"}, {"call.folded", "true"}, {"call.x", "12"}, {"call.y", QJsonValue()}}, {}},
        {{{"call.size", nan}, {"call.x", inf}, {"call.y", -inf}}, {}},
        {{{"call.size", 1e300}}, {.size = std::numeric_limits<int>::max() / 2}},
        {{{"call.size", 1.7}}, {.size = 1}},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults(c.stored);
        EXPECT_EQ(CallPanelSettings::read(defaults), c.expected)
            << QJsonDocument(c.stored).toJson(QJsonDocument::Compact).toStdString();
    }
    // Written back, only what changed is stored.
    MemoryDefaults defaults;
    // The observer is called for each value stored, which makes a needless write visible.
    int writes = 0;
    defaults.addObserver([&](const QString&) { ++writes; });
    // Size 1 is the default, so it is left out; the folded flag differs from its default and is
    // the one write.
    CallPanelSettings{.size = 1, .folded = true}.write(defaults);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(defaults.boolean("call.folded"), true);
    EXPECT_FALSE(defaults.contains("call.size"));
}

TEST(CallPanelLayout, TheDraggedPanelFollowsThePointerFromWhereItWasSeen)
{
    const CallPanelSettings start{}; // at the right edge
    // The drag starts from the drawn place, since settings still at their defaults hold no left
    // edge to add the movement to.
    const CallPanelGeometry shown = callPanelGeometry(start, {1100, 750});
    // 724 - 100 = 624 and 16 + 30 = 46. From here on the panel has a stored place and no longer
    // follows the right edge.
    const CallPanelSettings moved = draggedCallPanel(start, {shown.left, shown.top}, {-100, 30});
    EXPECT_DOUBLE_EQ(moved.x, 624);
    EXPECT_DOUBLE_EQ(moved.y, 46);
    // 624 is below the 740 this container allows, so drawing gives back the stored place
    // unchanged.
    EXPECT_EQ(callPanelGeometry(moved, {1100, 750}).left, 624);
    // Pushed past the left side it stays at the left side, not back at the right edge.
    EXPECT_DOUBLE_EQ(draggedCallPanel(start, {100, 16}, {-300, 0}).x, 0);
    // The stored values are not clamped to the container; drawing clamps them.
    EXPECT_DOUBLE_EQ(draggedCallPanel(start, {100, 16}, {5000, 5000}).y, 5016);
}
