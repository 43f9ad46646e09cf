// The on-device recogniser's runs, restarts and failures, on a scripted engine,
// a hand-played microphone and the manual clock.
#include "speech/ondevicespeechrecognizer.h"
#include "speech/speecherror.h"
#include "support/testservices.h"
#include "speechfakes.h"

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using test::FakeDevice;
using test::FakeEngine;

// What start() completed with when it listens.
const std::optional<std::optional<SpeechError>> succeeded{std::optional<SpeechError>()};

// Each test runs one recognizer against fakes it controls: the engine records a run per
// recognition, the device counts inputs made and running, and time moves only when a test advances
// it. Tests act as the engine or the microphone, settle the scheduler, then compare runs,
// captures, reports, texts and failures. The recognizer is built from ts, device and engine, so
// those three members must stay declared before it.
class OnDeviceRecognizerTest : public ::testing::Test {
protected:
    // The engine factory reads the engine member each time it is called, so every run the
    // recognizer asks for lands in the same fake and its runs list keeps the whole history.
    OnDeviceRecognizerTest()
        : recognizer(ts, [this](SpeechError*) -> std::shared_ptr<SpeechEngine> { return engine; }, device.factory())
    {
        log.attach(recognizer.probe());
        recognizer.setOnFailure([this](const SpeechError& e) { failures.push_back(e); });
    }

    // Starts and lets the start finish; returns what it completed with.
    std::optional<std::optional<SpeechError>> start()
    {
        // The outer optional stays empty if the start never completes; the inner one is empty on
        // success and holds the error on failure. The completion writes to this local, so it must
        // not fire after start() returns. Tests that hold the engine's preparation therefore pass
        // their own completion instead of using this helper.
        std::optional<std::optional<SpeechError>> outcome;
        recognizer.start([this](const QString& t) { heard.push_back(t); },
                         [&outcome](std::optional<SpeechError> e) { outcome = e; });
        settle();
        return outcome;
    }
    void settle() { test::settle(ts.scheduler); }
    // Settles after moving the clock, so that work queued by a timer that fell due has also run
    // before the test checks anything.
    void advance(double seconds)
    {
        ts.scheduler.advance(seconds);
        settle();
    }

    test::TestServices ts;
    FakeDevice device;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    OnDeviceSpeechRecognizer recognizer;
    test::ReportLog log;
    std::vector<QString> heard;
    std::vector<SpeechError> failures;
};

TEST_F(OnDeviceRecognizerTest, StartListensAndDeliversEveryTextOfTheCurrentRun)
{
    recognizer.contextualStrings = {QStringLiteral("jardin")};
    recognizer.scriptText = QStringLiteral("Le jardin en hiver.");
    ASSERT_EQ(start(), succeeded);
    EXPECT_TRUE(recognizer.isListening());
    ASSERT_EQ(engine->runs.size(), 1u);
    EXPECT_EQ(engine->runs[0]->request->vocabulary().contextualStrings, QStringList{QStringLiteral("jardin")});
    EXPECT_EQ(engine->runs[0]->request->vocabulary().scriptText, QStringLiteral("Le jardin en hiver."));
    EXPECT_EQ(device.running, 1);
    EXPECT_EQ(log.count(QStringLiteral("start")), 1);
    EXPECT_EQ(log.tagged(QStringLiteral("start"))[0], (QVariantList{QStringLiteral("start"), 48000, 1, QStringLiteral("Micro de test")}));

    // The tap goes to the probe and, through the mono feed, to the run's request.
    device.current()->play();
    std::vector<AudioBufferPtr> got;
    // A zero timeout takes what is already queued without waiting, so the single play() above must
    // have reached the request by now.
    engine->runs[0]->request->take(got, std::chrono::milliseconds(0));
    EXPECT_EQ(got.size(), 1u);

    engine->text(QStringLiteral("le"));
    // An empty text is passed on like any other, and none of these three partial texts ends the
    // run, hence the single run at the end.
    engine->text(QStringLiteral(""));
    engine->text(QStringLiteral("le jardin"));
    settle();
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("le"), QStringLiteral(""), QStringLiteral("le jardin")}));
    EXPECT_EQ(engine->runs.size(), 1u);
}

TEST_F(OnDeviceRecognizerTest, FinalResultIsDeliveredThenANewRunStartsAtOnce)
{
    start();
    engine->text(QStringLiteral("bonjour à tous"), true);
    settle();
    EXPECT_EQ(heard, std::vector<QString>{QStringLiteral("bonjour à tous")});
    ASSERT_EQ(engine->runs.size(), 2u);
    EXPECT_TRUE(engine->runs[0]->cancelled);
    EXPECT_TRUE(engine->runs[0]->request->audioEnded());
    // A restart makes a fresh input rather than reusing the old one. The peak of one running
    // capture shows that the old input stops before the new one starts.
    EXPECT_EQ(device.made, 2);
    EXPECT_EQ(device.running, 1);
    EXPECT_EQ(device.mostRunning, 1);

    // A late result of the first run: no text, no restart.
    engine->text(QStringLiteral("ancien"), true, 0);
    settle();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(engine->runs.size(), 2u);
}

TEST_F(OnDeviceRecognizerTest, ErrorsRestartAtOnceOrAfterAPauseByTheRunsAge)
{
    // The delay depends on how long the run had lasted: an error 0.4 s in waits 1 s, which keeps
    // an engine that fails immediately from restarting in a tight loop, while an error after 3 s
    // restarts with no wait.
    struct Case {
        double after;
        SpeechError error;
        double restartDelay;
    };
    const Case cases[] = {
        {0.4, SpeechError::engine(3, QStringLiteral("décodeur perdu")), 1.0},
        {3.0, SpeechError::engine(3, QStringLiteral("décodeur perdu")), 0.0},
        // Code 201 of another domain is an ordinary error.
        {3.0, SpeechError::audio(SpeechError::serviceOffCode, QStringLiteral("autre")), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // Ends the run left by the previous case and empties the list, so that each case counts
        // from zero: one run after its start, two after its restart.
        recognizer.stop();
        engine->runs.clear();
        start();
        advance(c.after);
        engine->error(c.error);
        settle();
        EXPECT_EQ(log.tagged(QStringLiteral("error")).back(),
                  (QVariantList{QStringLiteral("error"), c.error.domain, c.error.code, c.error.description}));
        if (c.restartDelay > 0) {
            EXPECT_EQ(engine->runs.size(), 1u);
            EXPECT_EQ(device.running, 0) << "torn down while waiting";
            // Stops just short of the delay, at 0.99 s for a delay of 1 s, to show that the
            // restart is not early; the last 0.01 s then brings it.
            advance(c.restartDelay - 0.01);
            EXPECT_EQ(engine->runs.size(), 1u);
            advance(0.01);
        }
        EXPECT_EQ(engine->runs.size(), 2u);
        EXPECT_EQ(device.running, 1);
        EXPECT_TRUE(failures.empty());
    }
}

TEST_F(OnDeviceRecognizerTest, ServiceOffEndsListeningForGoodWithOneFailure)
{
    start();
    // The same code 201 that restarted under the audio domain is final under the engine's domain.
    // It reaches the failure callback translated to dictationDisabled, not as the engine's own
    // error.
    engine->error(SpeechError::engine(SpeechError::serviceOffCode, QStringLiteral("reconnaissance coupée")));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], SpeechError::of(SpeechServiceError::dictationDisabled));
    EXPECT_FALSE(recognizer.isListening());
    EXPECT_EQ(device.running, 0);

    // A voice processing change restarts a listening recognizer, so this checks that it cannot
    // revive one that has ended. Five seconds outlasts every restart delay used in these tests.
    recognizer.setVoiceProcessing(true);
    advance(5);
    EXPECT_EQ(engine->runs.size(), 1u);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(OnDeviceRecognizerTest, ConfigurationChangesReportEachAndRestartOnceAfterTheLast)
{
    start();
    device.current()->changeConfiguration();
    advance(0.1);
    device.current()->changeConfiguration();
    settle();
    EXPECT_EQ(log.count(QStringLiteral("config")), 2);
    // The second change came at 0.1 s and starts the 0.3 s wait afresh, so the restart is due at
    // 0.4 s. This stops at 0.39 s, by which time a wait still counted from the first change would
    // have fired.
    advance(0.29);
    EXPECT_EQ(engine->runs.size(), 1u);
    advance(0.01);
    EXPECT_EQ(engine->runs.size(), 2u);
    // Leaves time for a second restart to show itself if the first change had kept a timer of its
    // own.
    advance(2);
    EXPECT_EQ(engine->runs.size(), 2u);
}

TEST_F(OnDeviceRecognizerTest, VoiceProcessingChangeRestartsOnlyWhenListeningAndOnlyOnAChange)
{
    recognizer.setVoiceProcessing(true); // idle: stored, nothing runs
    advance(1);
    EXPECT_TRUE(recognizer.voiceProcessing());
    EXPECT_EQ(device.made, 0);

    start();
    // The value stored while idle is asked of the device at the start. The fake refuses it, which
    // is reported as vpFail but does not stop the run from listening.
    EXPECT_EQ(device.voiceProcessingAsked, std::vector<bool>{true});
    EXPECT_EQ(log.tagged(QStringLiteral("vpFail")).at(0),
              (QVariantList{QStringLiteral("vpFail"), QStringLiteral("Pas de traitement de la voix ici.")}));
    recognizer.setVoiceProcessing(true); // same value
    advance(1);
    EXPECT_EQ(engine->runs.size(), 1u);

    recognizer.setVoiceProcessing(false);
    settle();
    // A change of value restarts after 0.1 s: nothing at 0.09 s, a second run at 0.10 s.
    advance(0.09);
    EXPECT_EQ(engine->runs.size(), 1u);
    advance(0.01);
    EXPECT_EQ(engine->runs.size(), 2u);
    EXPECT_EQ(device.voiceProcessingAsked, (std::vector<bool>{true, false}));
}

TEST_F(OnDeviceRecognizerTest, ContextualStringsChangedWhileListeningApplyFromTheNextRun)
{
    recognizer.contextualStrings = {QStringLiteral("un")};
    start();
    recognizer.contextualStrings = {QStringLiteral("deux")};
    engine->text(QStringLiteral("un"), true);
    settle();
    ASSERT_EQ(engine->runs.size(), 2u);
    // A run keeps the strings it started with; the final result is what opens the second run, and
    // only that one sees the new list.
    EXPECT_EQ(engine->runs[0]->request->vocabulary().contextualStrings, QStringList{QStringLiteral("un")});
    EXPECT_EQ(engine->runs[1]->request->vocabulary().contextualStrings, QStringList{QStringLiteral("deux")});
}

TEST_F(OnDeviceRecognizerTest, StopCancelsAPendingRestart)
{
    start();
    device.current()->changeConfiguration();
    // Lets the configuration change be handled first, so that stop() has a waiting restart to
    // cancel.
    settle();
    recognizer.stop();
    advance(5);
    EXPECT_EQ(engine->runs.size(), 1u);
    EXPECT_EQ(device.running, 0);
    EXPECT_FALSE(recognizer.hasPendingRestart());
}

TEST_F(OnDeviceRecognizerTest, MissingDeviceAtARestartIsRetriedEverySecond)
{
    start();
    // A format with no rate and no channels stands for a missing microphone. Unlike a failure of
    // the first start, one at a restart leaves the recognizer listening and calls no failure
    // callback; it is only reported and tried again.
    device.format = AudioFormat{0, 0};
    device.current()->changeConfiguration();
    advance(0.3);
    const QVariantList startFail{QStringLiteral("startFail"), speechServiceErrorText(SpeechServiceError::microphoneUnavailable)};
    ASSERT_EQ(log.count(QStringLiteral("startFail")), 1);
    EXPECT_EQ(log.tagged(QStringLiteral("startFail"))[0], startFail);
    // The first failure came at 0.3 s, and the retries at 1.3 s and 2.3 s make three.
    advance(2.0);
    EXPECT_EQ(log.count(QStringLiteral("startFail")), 3);
    EXPECT_TRUE(recognizer.isListening());
    EXPECT_TRUE(failures.empty());

    device.format = AudioFormat{44100, 2};
    // The next retry, at 3.3 s, finds a usable format and starts, so the count stays at three.
    advance(1.0);
    EXPECT_EQ(log.count(QStringLiteral("startFail")), 3);
    EXPECT_EQ(device.running, 1);
    EXPECT_EQ(log.tagged(QStringLiteral("start")).back().at(1).toLongLong(), 44100);

    // A valid rate with zero channels is refused as well. The retry this leaves waiting must be
    // cancelled by stop(), or the count would pass four during the five seconds.
    device.format = AudioFormat{8000, 0};
    device.current()->changeConfiguration();
    advance(0.3);
    EXPECT_EQ(log.count(QStringLiteral("startFail")), 4);
    recognizer.stop();
    advance(5);
    EXPECT_EQ(log.count(QStringLiteral("startFail")), 4);
}

TEST_F(OnDeviceRecognizerTest, AFailedStartTearsDownAndNothingRestartsItLater)
{
    device.startError = SpeechError::audio(2, QStringLiteral("Le micro refuse de démarrer."));
    const auto outcome = start();
    // Both levels are checked: the start completed, and it completed with an error.
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(**outcome, *device.startError);
    EXPECT_FALSE(recognizer.isListening());
    EXPECT_EQ(device.running, 0);
    EXPECT_FALSE(device.current()) << "the input of the failed start is released";

    device.startError.reset();
    recognizer.setVoiceProcessing(true);
    advance(5);
    // The device's refusal left no recognition run behind, and the setting changed afterwards
    // opened none.
    EXPECT_TRUE(engine->runs.empty());
    EXPECT_EQ(device.made, 1);

    // The next start works from scratch.
    EXPECT_EQ(start(), succeeded);
    EXPECT_EQ(device.running, 1);
}

TEST_F(OnDeviceRecognizerTest, StartFailuresOfTheEngineComeBackAsTheirErrors)
{
    engine->prepareError = SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable);
    auto outcome = start();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(**outcome, *engine->prepareError);
    // The engine is prepared before any microphone input is made, so a failure there never touches
    // the device.
    EXPECT_EQ(device.made, 0);

    // A factory that returns null gives its reason through the pointer, and that reason becomes
    // the start's error.
    OnDeviceSpeechRecognizer without(ts, [](SpeechError* why) -> std::shared_ptr<SpeechEngine> {
        *why = SpeechError::of(SpeechServiceError::recognizerUnavailable);
        return nullptr;
    }, device.factory());
    std::optional<SpeechError> error;
    without.start({}, [&](std::optional<SpeechError> e) { error = e; });
    settle();
    EXPECT_EQ(error, SpeechError::of(SpeechServiceError::recognizerUnavailable));
}

TEST_F(OnDeviceRecognizerTest, StopOrANewStartVoidsAStartInFlight)
{
    // Holds each start at the engine's preparation until release(), which gives the test a moment
    // to stop or start again in between.
    engine->holdPreparation = true;
    int completions = 0;
    auto done = [&](std::optional<SpeechError> e) {
        EXPECT_FALSE(e);
        ++completions;
    };

    // stop() before the start resumes: it never completes and never listens.
    recognizer.start({}, done);
    settle();
    recognizer.stop();
    engine->release();
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(device.made, 0);
    EXPECT_FALSE(recognizer.isListening());

    // Two starts in flight: only the newer one listens, with one capture.
    recognizer.start({}, done);
    settle();
    recognizer.start({}, done);
    settle();
    engine->release();
    settle();
    // The superseded start is dropped silently: its completion is not called, even with an error,
    // so only the newer one counts.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(device.made, 1);
    EXPECT_EQ(device.mostRunning, 1);

    // A start while listening completes at once and changes nothing.
    recognizer.start({}, done);
    // Checked before settle(), because the completion runs inside start() itself when already
    // listening.
    EXPECT_EQ(completions, 2);
    settle();
    EXPECT_EQ(device.made, 1);
}

// The texts a reader sees point to what this desktop has, never to another system's settings.
TEST(SpeechServiceErrorTexts, EachCaseHasAFrenchTextAboutThisDesktop)
{
    // The cases are listed by hand, so a new SpeechServiceError value is checked only once it is
    // added here.
    for (SpeechServiceError e :
         {SpeechServiceError::permissionDenied, SpeechServiceError::onDeviceRecognitionUnavailable,
          SpeechServiceError::recognizerUnavailable, SpeechServiceError::microphoneUnavailable,
          SpeechServiceError::dictationDisabled}) {
        const QString text = speechServiceErrorText(e);
        EXPECT_FALSE(text.isEmpty()) << int(e);
        // The words are decoded as UTF-8 because some have accents, and the search is
        // case-sensitive.
        for (const char* absent : {"Mac", "Réglages Système", "Dictée", "Clavier"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << qPrintable(text);
    }
}

} // namespace
} // namespace lisorel
