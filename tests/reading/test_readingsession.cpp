/*
 * Puts reading screens in a shared session whose relay the tests play themselves: JSON goes in
 * through receive, and sentOfType reads back what the session sent out. A screen takes part
 * between appear and disappear, and part of its opening work waits in the manual scheduler until
 * runDue or advance is called. The checks then compare three places that must agree: the engine of
 * the screen, the room state kept by the session, and the messages sent. Counts of sent messages
 * matter as much as their content, because an echo of something the room itself asked for would
 * show up as one message too many.
 */
#include "readingfixture.h"

#include "engine/camerapreviewmodel.h"
#include "engine/prompterengine.h"
#include "reading/readingtexts.h"
#include "recording/cameramodel.h"
#include "support/fakecamerabackend.h"
#include "support/fakecamerapreviewmodel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lisorel::test {
namespace {

// The same string serves as the screen's script and as the room's, so their hashes match. Its
// fourteen words, counted from zero, leave room for the positions 3, 5, 7 and 9 that the tests
// send.
const QString kText = QStringLiteral("Un texte commun que toute la séance lit ensemble à voix haute ce soir");

// Tests close their screen themselves, since there is no TearDown here. engine() dereferences the
// screen, so one has to be made before it is called.
class ReadingSessionTest : public ReadingFixture {
protected:
    // A screen on the room's own script, in a room where Léa reads with us.
    void openInRoom()
    {
        // The screen is shown before the room's script arrives, so it comes into step through the
        // message. OpeningCatchesUpWithTheRoom takes the opposite order, with the room's script
        // there first.
        joinRoom();
        screen = makeScreen(addScript(QStringLiteral("Séance"), kText));
        screen->appear();
        roomScript(kText);
        ASSERT_TRUE(screen->isRoomInSync());
        // Runs what appear put off for later. Left in the queue, it would run in the middle of a
        // test and mix its effects with those being checked.
        services.scheduler.runDue();
    }
    PrompterEngine& engine() { return screen->engine(); }

    std::unique_ptr<ReadingScreen> screen;
};

TEST_F(ReadingSessionTest, WhileShownTheRoomAndTheEngineHearEachOther)
{
    openInRoom();
    // The screen announced its script; the journal knows the reading is shared.
    ASSERT_TRUE(session->localScript());
    // The hash is computed from the text alone, so two computers can hold the script under
    // different titles and still be found to read the same one.
    EXPECT_EQ(session->localScript()->hash, scriptHash(kText));
    EXPECT_EQ(session->localScript()->title, QStringLiteral("Séance"));
    EXPECT_TRUE(engine().journal()->payload()[QStringLiteral("meta")].toObject()[QStringLiteral("shared")].toBool());
    EXPECT_EQ(engine().takeParticipants().others, QStringList{QStringLiteral("Léa")});
    EXPECT_EQ(engine().takeParticipants().person, QStringLiteral("Moi"));

    // Léa's position and playback move this text.
    receive(QStringLiteral(R"({"type":"position","word":5,"seq":1,"source":"manual","confidence":1,"from":"p2"})"));
    // Counted from zero, word 5 of kText is "la". The position is followed because the screen and
    // the room hold the same script.
    EXPECT_EQ(engine().matchedWordIndex(), 5);
    receive(QStringLiteral(R"({"type":"playback","running":true,"pos":5,"wps":2,"el":3,"from":"p2"})"));
    EXPECT_TRUE(engine().running());

    // A local play or pause goes to the room without the voice, and is kept as the room's.
    engine().togglePlay();
    auto playbacks = sentOfType(QStringLiteral("playback"));
    // Léa's playback message has already started this text, so a count of one also shows that her
    // message was not sent back to the room.
    ASSERT_EQ(playbacks.size(), 1);
    // The default of true makes a missing field fail the check: it passes when the message really
    // says false.
    EXPECT_FALSE(playbacks[0][QStringLiteral("running")].toBool(true));
    EXPECT_FALSE(playbacks[0].contains(QStringLiteral("voice")));
    // The message carries the reader's word as well, so that the others can stop at the same place
    // and not merely stop.
    EXPECT_EQ(playbacks[0][QStringLiteral("word")].toInt(), engine().matchedWordIndex());
    ASSERT_TRUE(session->room().playback);
    EXPECT_FALSE(session->room().playback->running);

    // The voice mode goes to the room with its field; one asked by the room is not sent back.
    screen->toggleVoice();
    playbacks = sentOfType(QStringLiteral("playback"));
    ASSERT_EQ(playbacks.size(), 2);
    EXPECT_TRUE(playbacks[1][QStringLiteral("voice")].toBool());
    EXPECT_EQ(session->room().voice, true);
    receive(QStringLiteral(R"({"type":"playback","running":false,"voice":false,"from":"p2"})"));
    EXPECT_FALSE(engine().voiceOn());
    // Still two: the voice went off here because the room said so, and answering with a playback
    // message would start an echo between the computers.
    EXPECT_EQ(sentOfType(QStringLiteral("playback")).size(), 2);

    // A move by hand tells the room where this reader is.
    engine().tick(0, 1000);
    engine().scrollBy(200);
    const auto positions = sentOfType(QStringLiteral("position"));
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last()[QStringLiteral("source")].toString(), QStringLiteral("manual"));

    // Closed, the screen hears nothing more and tells nothing more.
    screen->disappear();
    EXPECT_FALSE(session->hasShownScreen());
    EXPECT_FALSE(engine().syncsTimedScrolling());
    // Counted after disappear, so that whatever closing itself may send is not mistaken for a
    // later move or playback.
    const qsizetype told = sentOfType(QStringLiteral("position")).size()
        + sentOfType(QStringLiteral("playback")).size();
    engine().scrollBy(10);
    engine().togglePlay();
    EXPECT_EQ(sentOfType(QStringLiteral("position")).size() + sentOfType(QStringLiteral("playback")).size(), told);
    // Read after scrollBy and togglePlay, which still work on the closed screen and may have
    // changed the word. What is checked is that the message for word 9 changes nothing further.
    const int word = engine().matchedWordIndex();
    receive(QStringLiteral(R"({"type":"position","word":9,"seq":2,"source":"manual","confidence":1,"from":"p2"})"));
    EXPECT_EQ(engine().matchedWordIndex(), word);
}

TEST_F(ReadingSessionTest, AScreenThatOpensAndClosesLeavesTheOtherOneFollowing)
{
    // Two screens share one session here. The one opened last is closed first, and the first must
    // keep receiving although it did not appear again.
    openInRoom();
    receive(QStringLiteral(R"({"type":"position","word":3,"seq":1,"source":"manual","confidence":1,"from":"p2"})"));
    ASSERT_EQ(engine().matchedWordIndex(), 3);

    auto other = makeScreen(screen->document());
    other->appear();
    // Lets the second screen finish its opening before it is closed, so that it has really taken
    // its place beside the first one.
    services.scheduler.runDue();
    other->disappear();

    receive(QStringLiteral(R"({"type":"position","word":7,"seq":2,"source":"manual","confidence":1,"from":"p2"})"));
    EXPECT_EQ(engine().matchedWordIndex(), 7);
    screen->disappear();
}

TEST_F(ReadingSessionTest, OfTwoShownScreensTheFirstAnswersARecordingForAllAndAStopReachesBoth)
{
    // A prepare or a start goes to one screen, the one shown first, because a computer must give
    // one answer and film one take. A stop goes to each shown screen, since either may have
    // something under way.
    openInRoom();
    auto later = makeScreen(screen->document());
    later->appear();
    services.scheduler.runDue();
    // Collects the preparation ids answered with "ready", in the order they were sent. Each call
    // reads the whole list again, so a later check includes the earlier answers.
    const auto readies = [this] {
        QStringList preps;
        for (const QJsonObject& record : sentOfType(QStringLiteral("record")))
            if (record[QStringLiteral("action")] == QStringLiteral("ready"))
                preps.append(record[QStringLiteral("prep")].toString());
        return preps;
    };

    receive(QStringLiteral(R"({"type":"record","action":"prepare","prep":"p1","from":"p2"})"));
    EXPECT_EQ(readies(), QStringList{QStringLiteral("p1")}) << "one answer for this computer";
    EXPECT_TRUE(engine().preparing());
    EXPECT_FALSE(later->engine().preparing());
    receive(QStringLiteral(R"({"type":"record","action":"start","countdown":3,"from":"p2"})"));
    EXPECT_EQ(engine().countdownValue(), 3);
    EXPECT_FALSE(later->engine().countdownValue());

    // Started straight on the second engine, since the room's start does not reach it. Without
    // this countdown the stop would have nothing to end there.
    later->engine().startCountdown(3);
    receive(QStringLiteral(R"({"type":"record","action":"stop","from":"p2"})"));
    EXPECT_FALSE(engine().countdownValue());
    EXPECT_FALSE(later->engine().countdownValue());

    // Once the first one is closed, the other one answers.
    screen->disappear();
    // The two "p2" are different things: prep names the preparation and must come back in the
    // answer, while from is Léa's member id.
    receive(QStringLiteral(R"({"type":"record","action":"prepare","prep":"p2","from":"p2"})"));
    EXPECT_EQ(readies(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_TRUE(later->engine().preparing());
    // The request was answered at once by the remaining screen, so it was not put aside for a
    // screen opened later.
    EXPECT_FALSE(session->pendingRecordPrepare());
    later->disappear();
}

TEST_F(ReadingSessionTest, AVoiceFailureIsShownHereAndTellsTheRoomNothing)
{
    openInRoom();
    screen->toggleVoice();
    // Lets the recogniser start, so that the failure below hits a voice that is already on and
    // already announced to the room.
    settle(services.scheduler);
    ASSERT_EQ(sentOfType(QStringLiteral("playback")).size(), 1);
    screen->handleSpeechError(SpeechError::of(SpeechServiceError::microphoneUnavailable));
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_TRUE(engine().voiceStatusIsError());
    EXPECT_EQ(sentOfType(QStringLiteral("playback")).size(), 1);
    // The failure concerns this computer's microphone. The room's voice stays on, as the other
    // readers can still be followed.
    EXPECT_EQ(session->room().voice, true);
    screen->disappear();
}

TEST_F(ReadingSessionTest, AFailureOfTheVoiceTheRoomStartedGoesAfterAWhileOrWithTheRoomsVoice)
{
    // This computer has no microphone; Léa turns her voice on, then off.
    struct Case {
        const char* what;
        // The event that must clear the error; everything before it is the same in both cases.
        std::function<void()> then;
    };
    for (const Case& c : {Case{"after a warning's time", [this] { services.scheduler.advance(8); }},
                          Case{"when the room's voice goes off", [this] {
                                   receive(QStringLiteral(R"({"type":"playback","running":false,"voice":false,"from":"p2"})"));
                               }}}) {
        // Names the case in a failure message, since both passes run through the same lines.
        SCOPED_TRACE(c.what);
        openInRoom();
        receive(QStringLiteral(R"({"type":"playback","running":false,"voice":true,"from":"p2"})"));
        ASSERT_TRUE(engine().voiceOn());
        screen->handleSpeechError(SpeechError::of(SpeechServiceError::microphoneUnavailable));
        EXPECT_EQ(engine().voiceStatusText(), QStringLiteral("🎙 Aucun micro disponible pour le moment."));
        EXPECT_TRUE(engine().voiceStatusIsError());
        // Just short of the warning's eight seconds. The first case then advances 8 more, to 15.9
        // in all, so the text must go somewhere between these two times; the second case lets no
        // more time pass and relies on the message alone.
        services.scheduler.advance(7.9);
        EXPECT_TRUE(engine().voiceStatusIsError());
        c.then();
        EXPECT_FALSE(engine().voiceStatusText());
        EXPECT_FALSE(engine().voiceStatusIsError());
        EXPECT_TRUE(sentOfType(QStringLiteral("playback")).isEmpty()) << "the room hears nothing of it";
        screen->disappear();
        // The next pass joins again from the start, and its check for an empty list of playback
        // messages must not meet the traces of this one.
        session->leave();
    }

    // A failure of a voice this reader asked for stays until the voice is asked again.
    openInRoom();
    screen->toggleVoice();
    screen->handleSpeechError(SpeechError::of(SpeechServiceError::microphoneUnavailable));
    // Far beyond the eight seconds after which the other kind of failure goes: here the reader
    // pressed the key and must be able to find out why nothing follows.
    services.scheduler.advance(60);
    EXPECT_TRUE(engine().voiceStatusIsError());
    screen->disappear();
}

TEST_F(ReadingSessionTest, TheChipFollowsTheConnectionTheScriptAndWhoFilms)
{
    EXPECT_FALSE(sessionChip(*session).shown);
    session->connect(QStringLiteral("ROOM"));
    SessionChip chip = sessionChip(*session);
    EXPECT_TRUE(chip.shown);
    EXPECT_EQ(chip.dot, ReadingColors::yellow());
    EXPECT_EQ(chip.status, QStringLiteral("Connexion…"));

    // The joining is played step by step instead of through joinRoom, because the chip has to be
    // read between the steps.
    relay().open();
    receive(QStringLiteral(R"({"type":"joined","room":"ROOM","you":"me"})"));
    receive(QStringLiteral(R"({"type":"presence","members":[{"id":"me","name":"Moi","reading":false},)"
                           R"({"id":"p2","name":"Léa","reading":false,"rec":true},{"id":"p3","name":"Max","reading":false}]})"));
    chip = sessionChip(*session);
    EXPECT_EQ(chip.roomCode, QStringLiteral("ROOM"));
    // Orange stands for connected but not yet on a common script: at this point neither this
    // computer nor the room has announced one.
    EXPECT_EQ(chip.dot, ReadingColors::orange());
    // Of the three members one has rec set, which gives 1/3. The members without the field count
    // as not filming.
    EXPECT_EQ(chip.roster, QStringLiteral("· ⏺ 1/3 enregistrent"));
    // Announced directly on the session, as no reading screen is open in this test. With the
    // room's script added, both sides agree and the dot turns green.
    session->setLocalScript(kText, QStringLiteral("T"), QStringLiteral("DOC"), std::nullopt, false);
    roomScript(kText);
    EXPECT_EQ(sessionChip(*session).dot, ReadingColors::green());
    // A lost connection outweighs the matching scripts: the dot goes back to yellow although
    // neither script has changed.
    relay().drop();
    EXPECT_EQ(sessionChip(*session).dot, ReadingColors::yellow());
}

TEST_F(ReadingSessionTest, WithAnotherScriptNothingIsSent)
{
    joinRoom();
    screen = makeScreen(addScript(QStringLiteral("Le mien"), QStringLiteral("Mon texte à moi")));
    screen->appear();
    roomScript(kText);
    // The texts differ, so word numbers and playback from one side would mean nothing on the
    // other. The reader can still play alone.
    EXPECT_FALSE(screen->isRoomInSync());
    engine().togglePlay();
    EXPECT_TRUE(engine().running());
    EXPECT_TRUE(sentOfType(QStringLiteral("playback")).isEmpty());
    // The local play must stay out of the session's own room state too, or a screen opened later
    // could take it for the room's.
    EXPECT_FALSE(session->room().playback);
    screen->disappear();
}

TEST_F(ReadingSessionTest, OpeningCatchesUpWithTheRoom)
{
    joinRoom();
    roomScript(kText);
    // Requests that came while no reading screen was open, and the room's state.
    session->setPendingRecordPrepare(QStringLiteral("abcd1234"));
    session->setPendingRecordStart(3);
    SharedSession::RoomState room;
    room.voice = true;
    room.word = 0;
    session->setRoom(room);

    screen = makeScreen(addScript(QStringLiteral("Séance"), kText));
    screen->appear();
    // appear does not take up the room's state by itself. The catching up is queued, and runs with
    // the runDue that follows.
    EXPECT_FALSE(engine().voiceOn());
    services.scheduler.runDue();
    EXPECT_FALSE(session->pendingRecordPrepare());
    EXPECT_FALSE(session->pendingRecordStart());
    EXPECT_EQ(engine().countdownValue(), 3);
    const auto replies = sentOfType(QStringLiteral("record"));
    ASSERT_EQ(replies.size(), 1);
    // The whole object is compared, so an additional field would fail the check as much as a wrong
    // one.
    EXPECT_EQ(replies[0], (QJsonObject{{"type", "record"}, {"action", "ready"}, {"prep", "abcd1234"}}));
    // The room's voice is taken up without being sent back; a word 0 is not followed.
    EXPECT_TRUE(engine().voiceOn());
    EXPECT_FALSE(engine().remoteFollow());
    EXPECT_TRUE(sentOfType(QStringLiteral("playback")).isEmpty());
    // A second round must find nothing left to answer: both pending requests were cleared when
    // they were taken, so the room gets a single reply.
    services.scheduler.runDue();
    EXPECT_EQ(sentOfType(QStringLiteral("record")).size(), 1);
    screen->disappear();
}

TEST_F(ReadingSessionTest, RecordsAloneOrAskesEveryone)
{
    screen = makeScreen(addScript(QStringLiteral("Seul"), kText));
    screen->appear();
    screen->perform(ReadingAction::ToggleRecording);
    services.scheduler.runDue();
    // Starting the camera may not be finished yet, so either state shows that the key began a
    // take. With no room joined it films directly and asks no one.
    EXPECT_TRUE(engine().camera().isRecording() || engine().recordingPending());
    screen->perform(ReadingAction::ToggleRecording);
    services.scheduler.advance(1);
    screen->disappear();

    openInRoom();
    screen->perform(ReadingAction::ToggleRecording);
    // Pressing R in a room does not film here at once: it sends a request, and the take begins
    // when the room says start.
    auto records = sentOfType(QStringLiteral("record"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][QStringLiteral("action")].toString(), QStringLiteral("prepare"));
    // During the countdown R asks everyone to stop.
    engine().startCountdown(3);
    screen->perform(ReadingAction::ToggleRecording);
    records = sentOfType(QStringLiteral("record"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1][QStringLiteral("action")].toString(), QStringLiteral("stop"));

    // A take filmed here is told to the room.
    emit engine().recordingChanged(true);
    EXPECT_TRUE(session->localRecording());
    emit engine().recordingChanged(false);
    EXPECT_FALSE(session->localRecording());
    screen->disappear();
}

TEST_F(ReadingSessionTest, APreparationThatFailsIsRefusedWithItsTextOrJoinedWithoutACamera)
{
    openInRoom();
    // The engine hands out its camera by the base type. Casting the pointer gives null if another
    // model is in use, and the assertion then stops the test before prepareError is touched.
    auto* camera = dynamic_cast<FakeCameraPreviewModel*>(&engine().camera());
    ASSERT_TRUE(camera);
    camera->prepareError = QStringLiteral("Caméra refusée — à autoriser dans les réglages");
    receive(QStringLiteral(R"({"type":"record","action":"prepare","prep":"p1","from":"p2"})"));
    auto replies = sentOfType(QStringLiteral("record"));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0], (QJsonObject{{"type", "record"},
                                       {"action", "refused"},
                                       {"prep", "p1"},
                                       {"message", "Caméra refusée — à autoriser dans les réglages"}}));
    EXPECT_FALSE(engine().preparing());
    // Closed before the next part, because the screen shown first answers for the computer and
    // would reply in place of the ones made below.
    screen->disappear();

    // A computer without any camera answers ready and takes part without filming,
    // also with the application's camera, whose failed preparation lets its hold go.
    FakeCameraBackend noCamera;
    noCamera.camera = false;
    // Two ways of having no camera: a model that stands for its absence, and the real CameraModel
    // on a backend that reports none. Both must lead to the same answer.
    const std::vector<std::function<std::unique_ptr<CameraPreviewModel>()>> cameras{
        [] { return std::make_unique<NoCameraPreviewModel>(); },
        [this, &noCamera] { return std::make_unique<CameraModel>(services.services(), noCamera); }};
    for (const auto& makeCamera : cameras) {
        // Built anew on each pass, since the collaborators are moved into the screen.
        ReadingScreen::Collaborators parts = collaborators();
        parts.engine.makeCamera = makeCamera;
        ReadingScreen bare(services.services(), *store, *session, addScript(QStringLiteral("Nu"), kText),
                           std::move(parts));
        bare.appear();
        // Drops the refusal or the answer of the previous pass, so that exactly one record message
        // is expected from this screen.
        relay().sent.clear();
        receive(QStringLiteral(R"({"type":"record","action":"prepare","prep":"p2","from":"p2"})"));
        // The real camera model may answer through the scheduler, so the reply is read once the
        // queued work has run.
        settle(services.scheduler);
        replies = sentOfType(QStringLiteral("record"));
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies[0], (QJsonObject{{"type", "record"}, {"action", "ready"}, {"prep", "p2"}}));
        EXPECT_TRUE(bare.engine().withoutRecording());
        bare.disappear();
    }
}

TEST_F(ReadingSessionTest, ATakeJoinedWithoutACameraIsNotToldToTheRoomAsFilming)
{
    openInRoom();
    // Counts status messages that have a rec field, whatever its value: a false sent at the end
    // would also be a mistake, as no filming was ever announced.
    const auto recStatuses = [this] {
        int count = 0;
        for (const QJsonObject& status : sentOfType(QStringLiteral("status")))
            count += status.contains(QStringLiteral("rec")) ? 1 : 0;
        return count;
    };
    engine().prepareWithoutCamera();
    engine().startCountdown(1);
    // The countdown lasts one second, so this brings it to its end and the take without a camera
    // begins.
    services.scheduler.advance(1);
    ASSERT_TRUE(engine().withoutRecordingActive());
    EXPECT_FALSE(session->localRecording());
    EXPECT_EQ(recStatuses(), 0);
    // The stop ends this computer's part as it would end a filmed take, but still without a word
    // to the room about filming.
    receive(QStringLiteral(R"({"type":"record","action":"stop","from":"p2"})"));
    EXPECT_FALSE(engine().withoutRecordingActive());
    EXPECT_EQ(recStatuses(), 0);
    screen->disappear();
}

TEST_F(ReadingSessionTest, LeavingTheSeanceEndsThisComputersPartInItsTake)
{
    // A camera-less participation, a countdown, a preparation: each ends when the
    // séance does, by leaving it or by the relay's refusal; R then asks the room
    // to start again.
    struct Case {
        const char* what;
        // Takes the engine and the scheduler as arguments, because the screen is made anew on each
        // pass and its engine with it.
        std::function<void(PrompterEngine&, ManualScheduler&)> takePart;
        std::function<void()> leave;
    };
    const auto withoutCamera = [](PrompterEngine& e, ManualScheduler& s) {
        e.prepareWithoutCamera();
        e.startCountdown(1);
        s.advance(1);
    };
    const auto counting = [](PrompterEngine& e, ManualScheduler&) { e.startCountdown(3); };
    const auto preparing = [](PrompterEngine& e, ManualScheduler&) { e.prepareSharedRecording(nullptr); };
    const auto leave = [this] { session->leave(); };
    // The relay's refusal comes on a reconnection: the connection drops, a second passes so that
    // the session tries again, and the reopened relay answers that the room no longer exists.
    const auto ended = [this] {
        relay().drop();
        services.scheduler.advance(1);
        relay().open();
        receive(QStringLiteral(R"({"type":"error","code":"room_not_found"})"));
    };
    for (const Case& c : {Case{"without a camera, left", withoutCamera, leave},
                          Case{"without a camera, ended", withoutCamera, ended},
                          Case{"counting down, left", counting, leave},
                          Case{"preparing, ended", preparing, ended}}) {
        SCOPED_TRACE(c.what);
        openInRoom();
        c.takePart(engine(), services.scheduler);
        // Makes sure that something was under way. Without it the checks after the leave would
        // pass even if takePart had done nothing.
        ASSERT_TRUE(engine().withoutRecordingActive() || engine().countdownValue() || engine().preparing());
        c.leave();
        EXPECT_FALSE(engine().withoutRecordingActive());
        EXPECT_FALSE(engine().countdownValue());
        EXPECT_FALSE(engine().preparing());
        EXPECT_FALSE(session->localRecording());

        // The same screen stays open and the session joins again, so any state left over in the
        // engine would show in the next key press.
        joinRoom();
        roomScript(kText);
        screen->perform(ReadingAction::ToggleRecording);
        const auto records = sentOfType(QStringLiteral("record"));
        ASSERT_EQ(records.size(), 1);
        // A leftover countdown or take would make R send "stop" here, as it does in
        // RecordsAloneOrAskesEveryone.
        EXPECT_EQ(records[0][QStringLiteral("action")].toString(), QStringLiteral("prepare"));
        screen->disappear();
        session->leave();
    }
}

TEST_F(ReadingSessionTest, TheTemoinSwitchAndTheCall)
{
    screen = makeScreen(addScript(QStringLiteral("Témoin"), kText));
    screen->appear();
    screen->perform(ReadingAction::ToggleTemoin);
    EXPECT_TRUE(screen->temoinOn());
    // Outside a room the switch can still be set; the toast tells the reader what is missing
    // before it has an effect.
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎞 Témoin : oui — rejoins d'abord une séance (Séance à plusieurs)"));
    screen->perform(ReadingAction::ToggleTemoin);
    EXPECT_FALSE(screen->temoinOn());
    screen->disappear();

    // Another member films the témoin: the switch stays off.
    openInRoom();
    receive(QStringLiteral(R"({"type":"presence","members":[{"id":"me","name":"Moi","reading":false},)"
                           R"({"id":"p2","name":"Léa","reading":false,"temoin":true}]})"));
    // The presence list says that Léa has the témoin, so the press is refused here without asking
    // the room, and the toast names her.
    screen->perform(ReadingAction::ToggleTemoin);
    EXPECT_FALSE(screen->temoinOn());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎞 Léa filme déjà le témoin : une seule personne à la fois."));

    // Joining the call is noted and the running recogniser hears with voice processing.
    screen->toggleVoice();
    // The recogniser has to exist and be running first, as the point is that joining a call
    // changes one already at work.
    settle(services.scheduler);
    ASSERT_TRUE(screen->speechService());
    session->setInCall(true);
    EXPECT_TRUE(screen->speechService()->voiceProcessing());
    bool logged = false;
    // A journal event is an array of time, kind and values, so index 1 is the kind and index 2 the
    // call state, 1 once the call is joined.
    for (const QJsonValue& event : engine().journal()->payload()[QStringLiteral("events")].toArray())
        logged |= event.toArray().at(1).toString() == QStringLiteral("call") && event.toArray().at(2).toInt() == 1;
    EXPECT_TRUE(logged);
    session->temoinRefused(QStringLiteral("Léa"));
    ASSERT_TRUE(session->temoinRefusal());
    EXPECT_EQ(engine().toastMessage(), *session->temoinRefusal());
    screen->disappear();
}

TEST_F(ReadingSessionTest, TheTemoinStartsAndStopsWithTheTakeWhenItsSwitchIsOn)
{
    openInRoom();
    QStringList page;
    // Serves as the receiver of the connection. Declared after page, it is destroyed before it, so
    // the lambda cannot be called on a list that is gone.
    QObject callPage;
    const auto registration = session->registerCallPage();
    QObject::connect(session.get(), &SharedSession::messageForCallPage, &callPage,
                     [&page](const QString& json) { page.append(json); });
    session->setInCall(true);
    // Reads the type of each message the page has received so far, in order, so the checks can
    // compare whole sequences.
    const auto types = [&page] {
        QStringList out;
        for (const QString& json : page)
            out.append(QJsonDocument::fromJson(json.toUtf8())[QStringLiteral("type")].toString());
        return out;
    };

    // Switch off: the take alone, and its end only tells the page to stop.
    emit engine().recordingChanged(true);
    EXPECT_TRUE(page.isEmpty());
    emit engine().recordingChanged(false);
    // The stop is sent even though no témoin was started: the end of a take does not look at the
    // switch.
    EXPECT_EQ(types(), QStringList{QStringLiteral("temoinStop")});

    page.clear();
    screen->perform(ReadingAction::ToggleTemoin);
    ASSERT_TRUE(screen->temoinOn());
    emit engine().recordingChanged(true);
    // The first position follows the start at once. This check must also stop the test on failure,
    // because page[0] is read next.
    ASSERT_EQ(types(), (QStringList{QStringLiteral("temoinStart"), QStringLiteral("temoinPos")}));
    const QJsonObject start = QJsonDocument::fromJson(page[0].toUtf8()).object();
    EXPECT_EQ(start[QStringLiteral("title")].toString(), QStringLiteral("Séance"));
    EXPECT_EQ(start[QStringLiteral("person")].toString(), session->displayName());
    EXPECT_EQ(start[QStringLiteral("text")].toString(), engine().sourceText());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎞 Témoin de l'appel en cours"));
    services.scheduler.advance(1.0);
    EXPECT_EQ(types().last(), QStringLiteral("temoinPos"));
    emit engine().recordingChanged(false);
    EXPECT_EQ(types().last(), QStringLiteral("temoinStop"));
    // Counted after the stop. Three more seconds must add nothing, which shows that the repeated
    // sending of positions has ended with the take.
    const qsizetype sent = page.size();
    services.scheduler.advance(3.0);
    EXPECT_EQ(page.size(), sent);

    // What the page could not send in the end is told on the screen, the rest only in the séance sheet.
    const auto before = engine().toastMessage();
    session->setTemoinStatus(QStringLiteral("Témoin : fin de l'envoi…"));
    EXPECT_EQ(engine().toastMessage(), before);
    const QString lost = QStringLiteral(
        "⚠︎ Témoin : l'envoi a échoué (serveur injoignable ou plein), le témoin est perdu.");
    session->setTemoinStatus(lost);
    EXPECT_EQ(engine().toastMessage(), lost);
    screen->disappear();
}

} // namespace
} // namespace lisorel::test
