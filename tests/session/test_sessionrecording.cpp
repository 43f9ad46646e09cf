/*
 * Checks how a session coordinates a recording between members: a "prepare" goes out under an
 * identifier, the awaited members answer ready or refused, and the session then sends a start or a
 * cancel. The fixture joins with "p2" present, start() hands back the identifier that answers must
 * carry, and reply() feeds them in as received messages. The preparation ends with the start, a
 * refusal, a timeout or a stop. Time moves only when a test advances the scheduler.
 */
#include "sessionfixture.h"

using namespace lisorel;
using namespace lisorel::test;

class SessionRecording : public SessionFixture {
protected:
    SessionRecording()
    {
        // One entry per emission, so a test sees how often the signal fired as well as which names
        // it carried.
        QObject::connect(session.get(), &SharedSession::recordWaiting,
                         [this](const QStringList& names) { waiting.append(names); });
        join();
        presence({{"p2", "Léa"}});
    }
    // Starts a recording for all and answers the "prepare" coming back.
    QString start()
    {
        session->requestRecordAll(true, 3);
        const auto prepares = sentOfType("record");
        EXPECT_FALSE(prepares.isEmpty());
        const QString prep = prepares.last().value("prep").toString();
        // Without the clearing, the prepare itself would show up in the sent() comparisons that
        // follow.
        transport().sent.clear();
        return prep;
    }
    void reply(const QString& from, const QString& prep, const QString& action,
               const std::optional<QString>& message = std::nullopt)
    {
        receive(SessionMessage{.type = "record", .action = action, .from = from, .message = message, .prep = prep});
    }
    QList<QStringList> waiting;
};

TEST_F(SessionRecording, StartsOnceEveryoneIncludingTheInitiatorIsReady)
{
    const QString prep = start();
    EXPECT_EQ(prep.size(), 8);
    EXPECT_EQ(prep, prep.toLower());
    reply("p2", prep, "ready");
    EXPECT_EQ(waiting, QList<QStringList>{QStringList{}}); // only this member's own answer awaited
    EXPECT_TRUE(transport().sent.isEmpty());
    reply("p2", prep, "ready"); // repeated: the set stays as it was
    // p2 is already off the awaited set {"me", "p2"}, so this answer empties it and the start goes
    // out with the countdown of 3 given to requestRecordAll.
    reply("me", prep, "ready");
    EXPECT_EQ(sent(), (QList<QJsonObject>{{{"type", "record"}, {"action", "start"}, {"countdown", 3}}}));
    EXPECT_FALSE(session->prepState());
}

TEST_F(SessionRecording, ARefusalCancelsForAllWithTheNameAndReason)
{
    // A missing message gets a default wording, while an empty one is kept and leaves "Léa : ". A
    // sender absent from the presence list is called "Quelqu'un".
    const std::tuple<QString, std::optional<QString>, QString> cases[] = {
        {"p2", "Pas de caméra", "Léa : Pas de caméra"},
        {"p2", std::nullopt, "Léa : caméra ou micro refusés"},
        {"p2", "", "Léa : "},
        {"inconnu", "x", "Quelqu'un : x"},
    };
    for (const auto& [from, message, expected] : cases) {
        const QString prep = start();
        reply(from, prep, "refused", message);
        EXPECT_EQ(sent(), (QList<QJsonObject>{{{"type", "record"}, {"action", "cancel"}, {"message", expected}}}));
        EXPECT_FALSE(session->prepState());
    }
}

TEST_F(SessionRecording, RepliesToAnotherPreparationOrWithoutSenderAreIgnored)
{
    const QString prep = start();
    // Each of these answers fails on the identifier or on the sender, so neither the awaited set
    // nor the sent list may change.
    reply("p2", "00000000", "ready");
    receive(SessionMessage{.type = "record", .action = "ready", .prep = prep});
    reply("p2", "00000000", "refused");
    EXPECT_TRUE(transport().sent.isEmpty());
    EXPECT_EQ(session->prepState()->waiting, (QSet<QString>{"me", "p2"}));
}

TEST_F(SessionRecording, TimeoutCancelsNamingWhoDidNotAnswer)
{
    start();
    services.scheduler.advance(59.9);
    EXPECT_TRUE(transport().sent.isEmpty());
    services.scheduler.advance(0.1);
    EXPECT_EQ(sent(), (QList<QJsonObject>{{{"type", "record"}, {"action", "cancel"},
                                           {"message", "pas de réponse de Léa (autorisation caméra et micro ?)"}}}));

    // Only this member's own answer missing: "quelqu'un".
    QString prep = start();
    reply("p2", prep, "ready");
    services.scheduler.advance(60);
    EXPECT_EQ(sent().last().value("message"), "pas de réponse de quelqu'un (autorisation caméra et micro ?)");

    // An awaited member who left is "?".
    start();
    presence({});
    services.scheduler.advance(60);
    EXPECT_EQ(sent().last().value("message"), "pas de réponse de ? (autorisation caméra et micro ?)");
}

TEST_F(SessionRecording, AStopDropsThePreparationAndAnAbandonedTimeoutNeverFires)
{
    start();
    services.scheduler.advance(30);
    session->requestRecordAll(false);
    EXPECT_EQ(sent(), (QList<QJsonObject>{{{"type", "record"}, {"action", "stop"}}}));
    EXPECT_FALSE(session->prepState());

    // A new preparation is not cancelled by the old one's timer.
    start();
    // 30 + 45 = 75 s after the first prepare, past its 60 s limit, but only 45 s into the second.
    services.scheduler.advance(45);
    EXPECT_TRUE(session->prepState());
    EXPECT_TRUE(transport().sent.isEmpty());
}

TEST_F(SessionRecording, RefusalMessagesAreCutAt200Characters)
{
    QString longMessage;
    // 250 characters make 125 + 125 × 2 = 375 UTF-16 units. The first 200 characters are 100 "a"
    // and 100 two-unit "é", hence the left(300) expected below.
    for (int i = 0; i < 250; ++i)
        longMessage += i % 2 ? QStringLiteral("e\u0301") : QStringLiteral("a"); // é as two code points: one character
    session->replyPrepare("abcd1234", false, longMessage);
    // A ready answer drops the message it is given.
    session->replyPrepare("abcd1234", true, "ignoré");
    const auto replies = sent();
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0].value("message").toString(), longMessage.left(300));
    EXPECT_EQ(replies[1], (QJsonObject{{"type", "record"}, {"action", "ready"}, {"prep", "abcd1234"}}));
}

TEST_F(SessionRecording, NothingWhileNotConnected)
{
    // leave() sends the one message expected at the end; the calls after it must add nothing.
    session->leave();
    session->requestRecordAll(true);
    session->replyPrepare("abcd1234", true, {});
    session->sendRecord(QJsonObject{{"action", "ready"}});
    EXPECT_FALSE(session->prepState());
    EXPECT_TRUE(transport().sent.size() == 1 && transport().sent[0] == R"({"type":"leave"})");
}
