// From end to end: a French reading of the script, played in real time into a
// private sound server's six-channel device, captured, reduced to mono, decoded
// by PocketSphinx with the script's own model, and followed by the reading
// engine, which receives the partial transcripts as the reading screen hands them.
#include "base/services.h"
#include "engine/prompterengine.h"
#include "script/scriptdocument.h"
#include "script/scriptword.h"
#include "speech/pulseaudioinput.h"
#include "speech/recognizers.h"
#include "pulseserver.h"
#include "support/prompterenginetestaccess.h"
#include "support/testsupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using test::defaultIs;

TEST(Voice, AScriptReadAloudIsFollowedToItsLastSentence)
{
    test::PulseServer server;
    if (const QString why = server.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(server.addNullSink(QStringLiteral("haut_parleur"), QStringLiteral("s16le"), 44100, 6));
    ASSERT_TRUE(server.addRemapSource(QStringLiteral("micro"), QStringLiteral("haut_parleur.monitor")));
    ASSERT_TRUE(server.setDefaultSource(QStringLiteral("micro")));
    ASSERT_TRUE(QTest::qWaitFor([] { return defaultIs("micro"); }, 5000));
    ASSERT_EQ(PulseAudioInput().inputFormat(), (AudioFormat{44100, 6}));

    const QString text = QString::fromUtf8(test::readFile(QStringLiteral(LISOREL_TEST_DATA "/speech/lecture.txt")));
    test::TempFolder folder;
    const QString wav = test::speakFrench(text, folder.file(QStringLiteral("lecture.wav")), 44100, 1);
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox make the reading";

    const std::vector<ScriptWord> words = ScriptWord::tokenize(text);
    PrompterEngine engine(Services::process());
    engine.load(ScriptDocument::make(QStringLiteral("Lecture"), QDateTime::currentDateTimeUtc()), text);
    PrompterEngineTestAccess::setRunning(engine, true);
    engine.toggleVoice();
    const QString lastSentence = text.trimmed().section(u'\n', -1);
    const std::int64_t lastSentenceStart = std::int64_t(words.size() - ScriptWord::tokenize(lastSentence).size());

    auto recognizer = makeOnDeviceRecognizer(Services::process());
    recognizer->scriptText = text;
    std::vector<QString> heard;
    std::int64_t reached = -1;
    std::optional<std::optional<SpeechError>> started;
    recognizer->start(
        [&](const QString& partial) {
            heard.push_back(partial);
            engine.handleHeard(partial);
            reached = std::max<std::int64_t>(reached, engine.matchedWordIndex());
        },
        [&](std::optional<SpeechError> error) { started = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 30000));
    ASSERT_FALSE(*started) << started->value().description.toStdString();

    auto player = server.play(QStringLiteral("haut_parleur"), wav);
    const bool done = QTest::qWaitFor([&] { return reached >= lastSentenceStart; }, 90000);
    recognizer->stop();
    player->waitForFinished(60000);
    EXPECT_TRUE(done) << "reached word " << reached << " of " << words.size() << "; last partial: "
                      << (heard.empty() ? std::string() : heard.back().toStdString());

    // The partial transcripts grow word by word within a run.
    int grown = 0;
    for (std::size_t i = 1; i < heard.size(); ++i)
        grown += heard[i].startsWith(heard[i - 1] + u' ') && !heard[i - 1].isEmpty();
    EXPECT_GE(grown, 5);
}

} // namespace
} // namespace lisorel
