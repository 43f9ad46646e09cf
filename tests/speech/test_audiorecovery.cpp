// The recogniser's audio side when the sound server goes away and comes back
// (a crash, a restart of the user's session sound): voice comes back by itself.
#include "base/services.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/pulseaudioinput.h"
#include "pulseserver.h"
#include "speechfakes.h"
#include "support/testsupport.h"

#include <QProcess>

#include <atomic>
#include <QTest>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using test::defaultIs;

TEST(AudioServerRestart, TheRecognizerHearsAgainOnceTheSoundServerIsBack)
{
    test::PulseServer server;
    if (const QString why = server.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto microphone = [&] {
        return server.addNullSink(QStringLiteral("haut_parleur"), QStringLiteral("s16le"), 16000, 1)
               && server.addRemapSource(QStringLiteral("micro"), QStringLiteral("haut_parleur.monitor"))
               && server.setDefaultSource(QStringLiteral("micro"));
    };
    ASSERT_TRUE(microphone());
    ASSERT_TRUE(QTest::qWaitFor([] { return defaultIs("micro"); }, 5000));
    test::TempFolder folder;
    const QString tone = folder.file(QStringLiteral("la.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                        QStringLiteral("-c"), QStringLiteral("1"), tone,
                                                        QStringLiteral("synth"), QStringLiteral("60"),
                                                        QStringLiteral("sine"), QStringLiteral("440")}),
              0);

    auto engine = std::make_shared<test::FakeEngine>();
    OnDeviceSpeechRecognizer recognizer(
        Services::process(), [engine](SpeechError*) { return engine; }, PulseAudioInput::factory());
    test::ReportLog log;
    log.attach(recognizer.probe());
    std::optional<std::optional<SpeechError>> started;
    recognizer.start([](const QString&) {}, [&](std::optional<SpeechError> e) { started = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 10000));
    ASSERT_FALSE(*started);
    // Whether a run begun after the `since`-th hears audio.
    auto heard = [&](std::size_t since) {
        if (engine->runs.size() <= since)
            return false;
        std::vector<AudioBufferPtr> got;
        engine->runs.back()->request->take(got, std::chrono::milliseconds(0));
        return !got.empty();
    };
    auto player = server.play(QStringLiteral("haut_parleur"), tone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(0); }, 10000));

    const std::size_t runsBefore = engine->runs.size();
    server.kill();
    player->waitForFinished(5000);
    // While the server is away the recogniser keeps trying, once a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("startFail")) >= 2; }, 20000));
    EXPECT_TRUE(recognizer.isListening());
    ASSERT_EQ(server.start(), QString());
    ASSERT_TRUE(microphone());
    player = server.play(QStringLiteral("haut_parleur"), tone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard(runsBefore - 1); }, 30000))
        << "runs: " << engine->runs.size() << " (" << runsBefore << " before the server went)";
    EXPECT_TRUE(recognizer.isListening());
    recognizer.stop();
    player->kill();
    player->waitForFinished(5000);
}

// A source that already sends sound when the recording starts: its first
// samples may come before the start has finished, and are heard, never read
// into a buffer not made yet.
TEST(AudioServerRestart, ASourceAlreadySoundingIsHeardFromItsFirstSamples)
{
    test::PulseServer server;
    if (const QString why = server.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const auto sine = server.pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                                    QStringLiteral("source_name=la"), QStringLiteral("rate=16000")});
    ASSERT_TRUE(sine);
    ASSERT_TRUE(server.setDefaultSource(QStringLiteral("la")));
    ASSERT_TRUE(QTest::qWaitFor([] { return defaultIs("la"); }, 5000));
    for (int round = 0; round < 40; ++round) {
        PulseAudioInput input;
        std::atomic<int> buffers = 0;
        input.installTap([&](const AudioBufferPtr&) { ++buffers; });
        ASSERT_FALSE(input.start()) << "round " << round;
        ASSERT_TRUE(QTest::qWaitFor([&] { return buffers > 0; }, 10000)) << "round " << round;
        input.stop();
    }
}

} // namespace
} // namespace lisorel
