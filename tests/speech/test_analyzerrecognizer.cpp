// The analyzer recogniser's stream, audio restarts and failures, on a scripted
// engine, a hand-played microphone and the manual clock.
#include "speech/speechanalyzerrecognizer.h"
#include "support/testservices.h"
#include "speechfakes.h"

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using test::FakeDevice;
using test::FakeEngine;

// The services, device and engine are declared before the recogniser because it is built from
// them, and they outlive it. begin() only asks for a start; settle() has to follow before the
// outcome is read.
class AnalyzerRecognizerTest : public ::testing::Test {
protected:
    AnalyzerRecognizerTest()
        : recognizer(ts, [this](SpeechError*) -> std::shared_ptr<SpeechEngine> { ++enginesMade; return engine; },
                     device.factory())
    {
        log.attach(recognizer.probe());
        recognizer.setOnFailure([this](const SpeechError& e) { failures.push_back(e); });
    }
    void begin()
    {
        // Cleared so that the result of an earlier start cannot pass for this one's.
        outcome.reset();
        recognizer.start([this](const QString& t) { heard.push_back(t); },
                         [this](std::optional<SpeechError> e) { outcome = e; });
    }
    void settle() { test::settle(ts.scheduler); }
    void advance(double s)
    {
        ts.scheduler.advance(s);
        settle();
    }

    test::TestServices ts;
    FakeDevice device;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    int enginesMade = 0;
    SpeechAnalyzerRecognizer recognizer;
    test::ReportLog log;
    std::vector<QString> heard;
    std::vector<SpeechError> failures;
    // Two levels: the outer is empty until start() reports back, the inner is empty on success. So
    // "outcome && !*outcome" reads as reported, without error.
    std::optional<std::optional<SpeechError>> outcome;
};

TEST_F(AnalyzerRecognizerTest, OneStreamOutlivesAudioRestarts)
{
    begin();
    settle();
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_TRUE(recognizer.isListening());
    ASSERT_EQ(engine->runs.size(), 1u);
    // The format changes before the notice, so the restarted input already delivers 44.1 kHz
    // stereo.
    device.format = AudioFormat{44100, 2};
    device.current()->changeConfiguration();
    settle();
    EXPECT_EQ(log.count(QStringLiteral("config")), 1);
    // The restart falls due 0.3 s after the change: at 0.29 there is still one input, at 0.30 the
    // second is made.
    advance(0.29);
    EXPECT_EQ(device.made, 1);
    advance(0.01);
    EXPECT_EQ(device.made, 2);
    EXPECT_EQ(device.running, 1);
    EXPECT_EQ(engine->runs.size(), 1u) << "the stream goes on";

    // The new input's audio reaches the same stream, converted to the engine's rate.
    device.current()->play(0.5f);
    std::vector<AudioBufferPtr> got;
    // No settle() since play(): the converted buffer must be in the request as soon as the tap
    // returns.
    engine->runs[0]->request->take(got, std::chrono::milliseconds(0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->format, (AudioFormat{16000, 1}));

    // Volatile and final results alike, each as it is.
    engine->text(QStringLiteral("bonjour"));
    engine->text(QStringLiteral("bonjour à tous"), true);
    engine->text(QStringLiteral("et"));
    settle();
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("bonjour"), QStringLiteral("bonjour à tous"), QStringLiteral("et")}));
}

TEST_F(AnalyzerRecognizerTest, ChangesWhilePreparingRestartNothingAndApplyAtTheFirstSetup)
{
    engine->holdPreparation = true;
    begin();
    settle();
    // No input exists yet, so there is nothing to restart; the setting has to wait for the first
    // setup.
    recognizer.setVoiceProcessing(true);
    advance(1);
    EXPECT_EQ(device.made, 0);
    EXPECT_FALSE(recognizer.hasPendingRestart());
    engine->release();
    settle();
    ASSERT_TRUE(outcome && !*outcome);
    // A single entry, and true: the one input made was asked for voice processing straight away.
    // The fake refuses by default, hence one vpFail, yet the start succeeds.
    EXPECT_EQ(device.voiceProcessingAsked, std::vector<bool>{true});
    EXPECT_EQ(log.count(QStringLiteral("vpFail")), 1);
}

TEST_F(AnalyzerRecognizerTest, AFailedStreamIsReportedStopsListeningAndTheNextStartBuildsAnew)
{
    begin();
    settle();
    const SpeechError broken = SpeechError::engine(4, QStringLiteral("Vosk a échoué"));
    engine->error(broken);
    settle();
    EXPECT_EQ(log.count(QStringLiteral("error")), 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], broken);
    EXPECT_FALSE(recognizer.isListening());
    EXPECT_EQ(device.running, 0);
    EXPECT_TRUE(engine->runs[0]->cancelled);
    // Sent to the cancelled first run, whose handler the fake still calls: the recogniser itself
    // must drop the text. The five seconds then show that no restart was left waiting.
    engine->text(QStringLiteral("trop tard"), false, 0);
    advance(5);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(device.made, 1);

    begin();
    settle();
    EXPECT_TRUE(recognizer.isListening());
    EXPECT_EQ(engine->runs.size(), 2u);
    EXPECT_EQ(enginesMade, 1) << "the loaded engine is kept";
}

TEST_F(AnalyzerRecognizerTest, StopFinishesTheStreamAndCancelsTheResults)
{
    begin();
    settle();
    recognizer.stop();
    // Checked without settle(): stop() has to take effect before it returns.
    EXPECT_TRUE(engine->runs[0]->request->audioEnded());
    EXPECT_TRUE(engine->runs[0]->cancelled);
    EXPECT_EQ(device.running, 0);
    begin();
    settle();
    EXPECT_EQ(engine->runs.size(), 2u);
    // The second stream has its own request, untouched by the end of the first.
    EXPECT_FALSE(engine->runs[1]->request->audioEnded());
}

TEST_F(AnalyzerRecognizerTest, AFailedStartLeavesItStoppedAndAFailedRestartIsRetried)
{
    device.startError = SpeechError::audio(2, QStringLiteral("Le micro refuse de démarrer."));
    begin();
    settle();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(**outcome, *device.startError);
    EXPECT_FALSE(recognizer.isListening());
    // The stream had been opened before the microphone refused, so the failed start must cancel
    // it.
    EXPECT_TRUE(engine->runs.at(0)->cancelled);
    // On a stopped recogniser a changed setting schedules no restart: after five seconds there is
    // still one input.
    recognizer.setVoiceProcessing(true);
    advance(5);
    EXPECT_EQ(device.made, 1);

    device.startError.reset();
    begin();
    settle();
    ASSERT_TRUE(recognizer.isListening());
    // With a rate and channel count of zero the restart cannot set up its audio, and it keeps
    // failing until a usable format returns.
    device.format = AudioFormat{0, 0};
    device.current()->changeConfiguration();
    advance(0.3);
    advance(2.0);
    EXPECT_EQ(log.count(QStringLiteral("startFail")), 3);
    device.format = AudioFormat{48000, 1};
    advance(1.0);
    EXPECT_EQ(device.running, 1);
    // One run from the failed start and one from the second; the retries of the microphone opened
    // no other stream.
    EXPECT_EQ(engine->runs.size(), 2u);
}

} // namespace
} // namespace lisorel
