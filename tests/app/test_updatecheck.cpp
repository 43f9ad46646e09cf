/*
 * Checks how a published version feed is parsed, compared with the running build and turned into
 * text, and then how whole checks behave over HTTP. The feed tests call the functions directly,
 * without a network. The network tests set a route on a local server, make an UpdateCheck that
 * believes it is build 10, start it, wait for checkFinished and read available(). Requests travel
 * in real time through the event loop, while the timeout runs on a manual scheduler that a test
 * advances.
 */
#include "app/updatecheck.h"
#include "support/localhttpserver.h"
#include "support/testservices.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lisorel;

TEST(UpdateCheckFeed, OnlyAnObjectWithAStringVersionAndAnIntegerBuildIsAFeed)
{
    using P = UpdateCheck::Published;
    // Types are checked, not converted: a build of "57" or 57.5 is refused. Extra fields are
    // ignored, and the version is kept exactly as it came, markup included.
    const std::vector<std::pair<QByteArray, std::optional<P>>> cases{
        {R"({"version":"2.1","build":57})", P{"2.1", 57}},
        {R"({"version":"2.1","build":57,"notes":"x"})", P{"2.1", 57}},
        {R"({"version":"<b>2</b>","build":-3})", P{"<b>2</b>", -3}},
        {R"({"version":"2.1","build":"57"})", std::nullopt},
        {R"({"version":"2.1","build":57.5})", std::nullopt},
        {R"({"build":57})", std::nullopt},
        {R"({"version":2.1,"build":57})", std::nullopt},
        {R"([{"version":"2.1","build":57}])", std::nullopt},
        {"<html><body>502 Bad Gateway</body></html>", std::nullopt},
        {R"({"version":"2.1","build":57)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(UpdateCheck::parsePublished(body), expected) << body.constData();
}

TEST(UpdateCheckFeed, OnlyAHigherPublishedBuildIsAnnounced)
{
    // The build number decides: 57 is announced to 56 but not to 57 or 58. The comparison is
    // signed, so -1 is newer than -2.
    const UpdateCheck::Published published{QStringLiteral("2.1"), 57};
    EXPECT_EQ(UpdateCheck::availableText(published, 56), std::optional<QString>(QStringLiteral("2.1 (57)")));
    EXPECT_EQ(UpdateCheck::availableText(published, 57), std::nullopt);
    EXPECT_EQ(UpdateCheck::availableText(published, 58), std::nullopt);
    EXPECT_EQ(UpdateCheck::availableText(UpdateCheck::Published{QStringLiteral("0"), -1}, -2),
              std::optional<QString>(QStringLiteral("0 (-1)")));
}

TEST(UpdateCheckFeed, BuildNumbersAreSignedDecimalIntegersElseZero)
{
    // Too large a number gives 0, not the largest value: 9223372036854775807 is the last that fits
    // in 64 signed bits. Spaces aren't trimmed, so " 5" gives 0 as well.
    const std::vector<std::pair<QString, qint64>> cases{
        {"57", 57}, {"+3", 3}, {"-2", -2}, {"007", 7}, {"", 0}, {"+", 0}, {"1.2.3", 0}, {"12a", 0},
        {" 5", 0}, {"5 ", 0}, {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(buildNumberFromText(text), expected) << text.toStdString();
}

TEST(UpdateCheckFeed, VersionTextWritesMissingPartsAsQuestionMarks)
{
    EXPECT_EQ(appVersionString(QStringLiteral("1.4"), QStringLiteral("12")), QStringLiteral("1.4 (12)"));
    EXPECT_EQ(appVersionString(QString(), QStringLiteral("12")), QStringLiteral("? (12)"));
    EXPECT_EQ(appVersionString(QString(), QString()), QStringLiteral("? (?)"));
    EXPECT_EQ(appVersionString(), QStringLiteral(LISOREL_VERSION " (" LISOREL_BUILD_NUMBER ")"));
}

TEST(UpdateCheckFeed, AddressesAreOnTheMakersServer)
{
    EXPECT_EQ(UpdateCheck::versionURL().path(), QStringLiteral("/telecharger/version.json"));
    EXPECT_EQ(UpdateCheck::downloadURL().path(), QStringLiteral("/telecharger/Lisorel-mac.zip"));
    EXPECT_EQ(UpdateCheck::versionURL().host(), QUrl(QStringLiteral(LISOREL_SERVER_URL)).host());
}

class UpdateCheckNetwork : public ::testing::Test {
protected:
    // Runs one check of `path` with the running build 10 and waits for its end.
    void check(UpdateCheck& update)
    {
        // The spy is connected before the check starts so that the signal can't be missed. ASSERT
        // leaves just this helper, not the test that called it.
        QSignalSpy finished(&update, &UpdateCheck::checkFinished);
        update.check();
        ASSERT_TRUE(finished.wait(5000));
    }
    // Keeps a proxy set on the machine from catching requests meant for the local server.
    UpdateCheckNetwork() { network.setProxy(QNetworkProxy::NoProxy); }
    std::unique_ptr<UpdateCheck> make(const QString& path)
    {
        return std::make_unique<UpdateCheck>(services, &network, server.url(path), 10);
    }

    LocalHttpServer server;
    QNetworkAccessManager network;
    test::TestServices services;
    ManualScheduler& scheduler = services.scheduler;
};

TEST_F(UpdateCheckNetwork, ANewerBuildIsAnnouncedAndAnOlderOneClearsIt)
{
    server.route(QStringLiteral("/v.json"), {200, R"({"version":"2.1","build":57})"});
    auto update = make(QStringLiteral("/v.json"));
    QSignalSpy changed(update.get(), &UpdateCheck::availableChanged);
    check(*update);
    EXPECT_EQ(update->available(), std::optional<QString>(QStringLiteral("2.1 (57)")));

    // Same answer again: no change to notify.
    check(*update);
    // Two checks, one signal: it is sent when the value changes, not when a check ends.
    EXPECT_EQ(changed.count(), 1);

    server.route(QStringLiteral("/v.json"), {200, R"({"version":"0.9","build":9})"});
    check(*update);
    EXPECT_EQ(update->available(), std::nullopt);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(update->dismissed());
}

TEST_F(UpdateCheckNetwork, FailuresLeaveThePreviousResult)
{
    server.route(QStringLiteral("/v.json"), {200, R"({"version":"2.1","build":57})"});
    auto update = make(QStringLiteral("/v.json"));
    check(*update);
    const auto before = update->available();
    ASSERT_TRUE(before);

    const std::vector<LocalHttpServer::Response> failures{
        {200, "{not json"},
        {200, R"({"version":"3.0","build":"99"})"},
        {404, "<html>introuvable</html>"},
        {500, ""},
        {301, "", "http://localhost:1/telecharger/version.json"},
    };
    // One UpdateCheck goes through the whole list, so a failure that cleared the result would show
    // at its own step.
    for (const auto& failure : failures) {
        server.route(QStringLiteral("/v.json"), failure);
        check(*update);
        EXPECT_EQ(update->available(), before) << failure.status << " " << failure.body.constData();
    }
}

TEST_F(UpdateCheckNetwork, AnErrorStatusWithAValidFeedIsUsed)
{
    // Qt files these statuses under different kinds of error; each is still an answer.
    for (const int status : {400, 401, 404, 407, 418, 500, 503}) {
        // The body decides, not the status: a 404 with a web page changes nothing in the test
        // above, while a 404 with a feed counts. A new UpdateCheck per status keeps an earlier
        // success from hiding a miss.
        server.route(QStringLiteral("/v.json"), {status, R"({"version":"2.2","build":60})"});
        auto update = make(QStringLiteral("/v.json"));
        check(*update);
        EXPECT_EQ(update->available(), std::optional<QString>(QStringLiteral("2.2 (60)"))) << status;
    }
}

TEST_F(UpdateCheckNetwork, ARedirectOnTheSameServerIsFollowed)
{
    server.route(QStringLiteral("/old.json"), {302, "", server.url(QStringLiteral("/v.json")).toEncoded()});
    server.route(QStringLiteral("/v.json"), {200, R"({"version":"2.1","build":57})"});
    auto update = make(QStringLiteral("/old.json"));
    check(*update);
    EXPECT_EQ(update->available(), std::optional<QString>(QStringLiteral("2.1 (57)")));
}

TEST_F(UpdateCheckNetwork, AServerThatNeverAnswersIsAbandonedAfterTheTimeout)
{
    server.route(QStringLiteral("/v.json"), {200, {}, {}, true});
    auto update = make(QStringLiteral("/v.json"));
    QSignalSpy finished(update.get(), &UpdateCheck::checkFinished);
    update->check();
    // Waits for the request to arrive before touching the clock. The fixture's check() can't serve
    // here, as the clock has to move between start and end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000));
    scheduler.advance(UpdateCheck::kTimeoutSeconds - 0.5);
    // Gives the event loop real time to deliver an end that came half a second early; without it
    // the count of 0 would prove little.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 0);
    scheduler.advance(0.5);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(update->available(), std::nullopt);
}

TEST_F(UpdateCheckNetwork, AnOversizedAnswerIsNotAFeed)
{
    QByteArray big = R"({"version":"2.1","build":57,"pad":")";
    // The JSON is valid and newer than build 10, so size is the reason to refuse it: the padding
    // alone is kMaxFeedBytes long and the rest pushes it over.
    big += QByteArray(UpdateCheck::kMaxFeedBytes, 'x') + "\"}";
    server.route(QStringLiteral("/v.json"), {200, big});
    auto update = make(QStringLiteral("/v.json"));
    check(*update);
    EXPECT_EQ(update->available(), std::nullopt);
}
