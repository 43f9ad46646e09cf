// A reading screen in a séance through the real relay: what its session tells
// the room, as another member (lisorel-sessionctl) receives it.
#include "readingfixture.h"

#include "callrelay.h"

#include <QJsonArray>

namespace lisorel::test {
namespace {

const QString kText = QStringLiteral("Un texte commun que toute la séance lit ensemble à voix haute ce soir");

// The fixture's screen, with a session on real time over a real WebSocket.
class ReadingRelayTest : public ReadingFixture {
protected:
    void SetUp() override
    {
        if (relayProgram().isEmpty())
            GTEST_SKIP() << "lisorel-relay is not built";
        printTranscriptsWhen([] { return ::testing::Test::HasFailure(); });
        ASSERT_TRUE(relay.start()) << relay.output().toStdString();
        services.defaults.setValue(QStringLiteral("session.serverURL"), relay.url());
        session = realTimeSession(services.defaults, QStringLiteral("BEA"));
    }

    // Runs the real event loop and the screen's own queue until `done` holds.
    bool waitFor(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            settle(services.scheduler);
            return done();
        });
    }

    RelayProcess relay;
};

TEST_F(ReadingRelayTest, AMicrophoneThatFailsHereLeavesTheOthersVoiceOn)
{
    // The room's voice mode reaches a screen already shown, or one that opens
    // after it: either way its microphone fails, which is shown here alone.
    for (const bool opensAfter : {false, true}) {
        SCOPED_TRACE(opensAfter ? "the screen opens after" : "the screen is shown");
        Client ana("Ana");
        ASSERT_TRUE(ana.start(relay.url()));
        ana.command("frames", {{"on", true}});
        ana.command("script", {{"text", kText}, {"title", "Soir"}});
        ana.command("create");
        const QString code = ana.waitForState("connected").value("room").toString();
        ASSERT_FALSE(code.isEmpty());

        device.startError = SpeechError::of(SpeechServiceError::microphoneUnavailable);
        std::unique_ptr<ReadingScreen> screen = makeScreen(addScript(QStringLiteral("Soir"), kText));
        if (!opensAfter)
            screen->appear();
        session->join(code);
        ASSERT_TRUE(waitFor([&] {
            return session->state().kind == SharedSession::State::Kind::Connected && session->members().size() == 2;
        }));
        if (!opensAfter) {
            ASSERT_TRUE(waitFor([&] { return screen->isRoomInSync(); }));
        }

        ana.command("playback", {{"running", false}, {"voice", true}});
        if (opensAfter) {
            ASSERT_TRUE(waitFor([&] { return session->room().voice == true; }));
            screen->appear();
        }
        ASSERT_TRUE(waitFor([&] { return screen->engine().voiceStatusIsError(); }));
        EXPECT_FALSE(screen->engine().voiceOn());

        // Bea's next message comes after anything the failure would have sent.
        session->sendManualPosition(7);
        const QString from = QStringLiteral("\"from\":\"%1\"").arg(session->myID());
        const auto isBea = [&](const QJsonObject& f, const QString& type) {
            const QString text = f.value("text").toString();
            return f.value("dir") == "in" && text.contains(from)
                && text.contains(QStringLiteral("\"type\":\"%1\"").arg(type));
        };
        ASSERT_FALSE(ana.waitFor("frame", [&](const QJsonObject& f) { return isBea(f, "position"); }).isEmpty());
        for (const QJsonObject& frame : ana.events("frame"))
            EXPECT_FALSE(isBea(frame, "playback")) << frame.value("text").toString().toStdString();

        screen->disappear();
        session->leave();
    }
}

} // namespace
} // namespace lisorel::test
