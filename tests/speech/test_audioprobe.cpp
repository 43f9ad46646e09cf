// The audio probe's counts, levels and report posting, and the mono feed.
#include "speech/audioprobe.h"
#include "speech/monofeed.h"
#include "speech/speecherror.h"
#include "support/testservices.h"
#include "speechfakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lisorel {
namespace {

// Fills each channel with its own constant, so the tests know every peak in advance. The probe
// tests feed such buffers to a probe running on a test scheduler: advancing it by the level
// interval makes a report due, and settling delivers it to the log attached beforehand. Both steps
// are needed before a report can be read. The feed tests need no scheduler, since the converted
// buffer comes straight back from the call; there the same feed object is reused across buffers
// because it keeps its converter between calls.
std::shared_ptr<AudioBuffer> buffer(AudioFormat format, int frames, const std::vector<float>& channelValues)
{
    auto b = AudioBuffer::make(format, frames);
    for (int c = 0; c < format.channelCount; ++c)
        std::fill_n(b->channel(c), frames, channelValues.at(std::size_t(c)));
    return b;
}

TEST(AudioProbe, LevelInDecibelsOfFullScale)
{
    const struct {
        double peak;
        // Results are whole decibels, rounded to the nearest: 0.5 is about -6.02 and gives -6,
        // while the half in -35.5 goes away from zero to -36. Zero and negative peaks give the
        // floor of -120, and a peak above full scale is not clamped, so 2.0 gives 6.
        double db;
    } cases[] = {
        {1.0, 0.0}, {0.5, -6.0}, {0.0, -120.0}, {-1.0, -120.0}, {std::pow(10.0, -35.5 / 20.0), -36.0}, {2.0, 6.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioProbe::levelDb(c.peak), c.db) << c.peak;
}

TEST(AudioProbe, LevelReportsGatherWhatWasFedSinceTheLast)
{
    test::TestServices ts;
    AudioProbe probe(ts);
    test::ReportLog log;
    log.attach(probe);
    test::FakeDevice device;
    auto input = device.factory()();
    input->start();
    probe.start(input, AudioFormat{48000, 12});
    test::settle(ts.scheduler);
    EXPECT_TRUE(probe.isProbing());

    // Mono: no per-channel list.
    probe.feed(*buffer({48000, 1}, 16, {0.5f}));
    probe.feed(*buffer({48000, 1}, 16, {-1.0f}));
    ts.scheduler.advance(AudioProbe::levelInterval);
    test::settle(ts.scheduler);
    ASSERT_EQ(log.count(QStringLiteral("level")), 1);
    // The fields after the tag are the buffers fed since the last report, the peak in decibels and
    // whether the input runs. The peak is taken on magnitudes: -1.0 beats 0.5 and gives 0 dB.
    EXPECT_EQ(log.tagged(QStringLiteral("level"))[0], (QVariantList{QStringLiteral("level"), 2, 0.0, 1}));

    // Twelve channels: the peak covers all, the list the first nine.
    std::vector<float> values(12, 0.0f);
    // Channel 1 shows up in the list as -6. Channel 11 lies beyond the nine listed, so its
    // full-scale value can only show in the overall peak of 0 dB.
    values[1] = 0.5f;
    values[11] = 1.0f;
    probe.feed(*buffer({48000, 12}, 8, values));
    // A silent buffer and one without float data still count.
    probe.feed(*buffer({48000, 12}, 8, std::vector<float>(12, 0.0f)));
    auto noFloat = AudioBuffer::make({48000, 2}, 0);
    noFloat->hasFloatData = false;
    ts.scheduler.advance(AudioProbe::levelInterval);
    test::settle(ts.scheduler);
    QVariantList nine;
    for (int c = 0; c < 9; ++c)
        nine.append(c == 1 ? -6.0 : -120.0);
    // The count is 2, not 4: each report starts the count afresh.
    EXPECT_EQ(log.tagged(QStringLiteral("level"))[1], (QVariantList{QStringLiteral("level"), 2, 0.0, 1, nine}));

    probe.feed(*noFloat);
    input->stop();
    ts.scheduler.advance(AudioProbe::levelInterval);
    test::settle(ts.scheduler);
    // The buffer without float data adds to the count but not to the peak, which stays at the
    // floor, and it brings no channel list although it has two channels. The last field is 0
    // because the input was stopped before the report was due.
    EXPECT_EQ(log.tagged(QStringLiteral("level"))[2], (QVariantList{QStringLiteral("level"), 1, -120.0, 0}));
    // Integers stay integers and levels reals, for the journal.
    EXPECT_EQ(log.tagged(QStringLiteral("level"))[2].at(1).typeId(), QMetaType::LongLong);
    // QVariant compares numbers by value across types, so the list comparisons above would pass
    // with the wrong type; only the type id tells an integer from a real.
    EXPECT_EQ(log.tagged(QStringLiteral("level"))[2].at(2).typeId(), QMetaType::Double);
}

TEST(AudioProbe, OneTimerAtATimeAndCountsCarryOverAStop)
{
    test::TestServices ts;
    AudioProbe probe(ts);
    test::ReportLog log;
    log.attach(probe);
    probe.start(nullptr, AudioFormat{44100.7, 2});
    probe.start(nullptr, AudioFormat{44100, 2});
    test::settle(ts.scheduler);
    // The second start must not leave a second timer behind, or each interval would give two level
    // reports.
    EXPECT_EQ(ts.scheduler.pendingCount(), 1);
    // The rate is cut to an integer, not rounded: 44100.7 is told as 44100. Without an input the
    // device name is a question mark.
    EXPECT_EQ(log.tagged(QStringLiteral("start"))[0], (QVariantList{QStringLiteral("start"), 44100, 2, QStringLiteral("?")}));

    probe.stop();
    test::settle(ts.scheduler);
    EXPECT_FALSE(probe.isProbing());
    // Fed while stopped: no report comes of it now, but it is the one buffer counted in the first
    // report after the restart.
    probe.feed(*buffer({44100, 2}, 4, {0.1f, 0.1f}));
    ts.scheduler.advance(20);
    EXPECT_EQ(log.count(QStringLiteral("level")), 0);
    probe.start(nullptr, AudioFormat{44100, 2});
    test::settle(ts.scheduler);
    ts.scheduler.advance(AudioProbe::levelInterval);
    test::settle(ts.scheduler);
    EXPECT_EQ(log.tagged(QStringLiteral("level")).at(0).at(1).toLongLong(), 1);
}

TEST(AudioProbe, ReportsArePostedAndErrorTextsCutToOneHundredTwentyCharacters)
{
    test::TestServices ts;
    AudioProbe probe(ts);
    test::ReportLog log;
    log.attach(probe);
    // "é" written as e + combining accent counts as one character.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("e\u0301");
    probe.reportError(SpeechError::engine(7, text));
    EXPECT_TRUE(log.reports.empty()) << "always a turn of the event loop later";
    test::settle(ts.scheduler);
    ASSERT_EQ(log.reports.size(), 1u);
    // Each character here takes two UTF-16 units, so 120 characters are 240 units of the 600. A
    // cut by units would keep only 60 characters.
    EXPECT_EQ(log.reports[0].at(3).toString(), text.left(240));
    EXPECT_EQ(firstCharacters(QStringLiteral("court")), QStringLiteral("court"));

    probe.report = nullptr;
    probe.send({QStringLiteral("config")});
    test::settle(ts.scheduler); // dropped without a listener
}

TEST(MonoFeed, PassesThroughConvertsOrDropsByFormat)
{
    MonoFeed feed;
    // Mono at a pass-through rate: the same buffer.
    for (double rate : {48000.0, 44100.0, 16000.0}) {
        AudioBufferPtr in = buffer({rate, 1}, 64, {0.3f});
        EXPECT_EQ(feed.convert(in), in) << rate;
    }
    // Stereo 48 kHz: channel 0 alone in a new buffer, no converter.
    AudioBufferPtr stereo = buffer({48000, 2}, 64, {0.0f, 0.8f});
    auto out = feed.convert(stereo);
    ASSERT_TRUE(out);
    EXPECT_NE(out, stereo);
    EXPECT_EQ(out->format, (AudioFormat{48000, 1}));
    EXPECT_EQ(out->frames, 64);
    EXPECT_EQ(*std::max_element(out->samples.begin(), out->samples.end()), 0.0f) << "channel 1 is not mixed in";
    // The source rate is set only once a converter exists, and none of the buffers so far needed
    // one.
    EXPECT_FALSE(feed.sourceRate());
    // Without float data: dropped.
    auto integer = AudioBuffer::make({44100, 2}, 64);
    integer->hasFloatData = false;
    EXPECT_FALSE(feed.convert(integer));
    // The capacity is the converted length plus 32 frames, the fraction dropped: 4096 × 48000 /
    // 44100 is about 4458.2, hence 4490, and 4096 × 48000 / 22050 is about 8916.5, hence 8948.
    EXPECT_EQ(MonoFeed::outputCapacity(4096, 44100), 4490);
    EXPECT_EQ(MonoFeed::outputCapacity(4096, 22050), 8948);
}

TEST(MonoFeed, ResamplesAStreamWithoutLosingOrFlushing)
{
    MonoFeed feed;
    // A 1 kHz tone at 22.05 kHz mono, in tap buffers: 48 kHz out, the same length
    // overall (less the converter's delay), one converter for the whole stream.
    const double rate = 22050;
    int produced = 0;
    float peak = 0;
    for (int b = 0; b < 20; ++b) {
        auto in = AudioBuffer::make({rate, 1}, 4096);
        // The phase runs on from one buffer to the next. A tone restarted in each buffer would put
        // jumps at the joins and disturb the peak measured below.
        for (int i = 0; i < 4096; ++i)
            in->channel(0)[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(b * 4096 + i) / rate));
        auto out = feed.convert(in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->format.sampleRate, 48000.0);
        EXPECT_LE(out->frames, MonoFeed::outputCapacity(4096, rate));
        produced += out->frames;
        for (float s : out->samples)
            peak = std::max(peak, std::fabs(s));
    }
    EXPECT_EQ(feed.sourceRate(), rate);
    const int expected = int(20 * 4096 * 48000.0 / rate);
    // About 178329 frames are expected. The tolerance is under a quarter of what one input buffer
    // yields (about 8916), so a single lost buffer fails the test.
    EXPECT_NEAR(produced, expected, 2000);
    EXPECT_NEAR(peak, 0.5f, 0.03f);

    // The device switched rate without a restart: a new converter.
    auto other = buffer({32000, 2}, 4096, {0.2f, 0.2f});
    ASSERT_TRUE(feed.convert(other));
    EXPECT_EQ(feed.sourceRate(), 32000.0);
}

} // namespace
} // namespace lisorel
