// The microphone through Qt Multimedia, on a private sound server whose sources
// are FIFOs: what the test writes must reach the tap unchanged, in 4096-frame
// planar float buffers, whatever the device's format.
#include "speech/pulseaudioinput.h"
#include "pulseserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace lisorel {
namespace {

using test::defaultIs;

// A value every format holds exactly: k / 128 for k in −100..99.
float pattern(int frame, int channel) { return float((frame * 7 + channel * 13) % 200 - 100) / 128.0f; }

// Interleaves the pattern frame by frame in the device's sample format; a name other than the
// first three is written as 32-bit integers. Every value is a multiple of 1/128 below full scale,
// so no conversion rounds or overflows: pattern(0, 0) is -100/128, which becomes 28 in u8, -25600
// in s16le and -1677721600 in s32le.
QByteArray encode(const QString& format, int frames, int channels)
{
    QByteArray out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const float v = pattern(f, c);
            if (format == QStringLiteral("float32le")) {
                out.append(reinterpret_cast<const char*>(&v), 4);
            } else if (format == QStringLiteral("u8")) {
                out.append(char(quint8(int(v * 128.0f) + 128)));
            } else if (format == QStringLiteral("s16le")) {
                const qint16 s = qint16(v * 32768.0f);
                out.append(reinterpret_cast<const char*>(&s), 2);
            } else {
                const qint32 s = qint32(double(v) * 2147483648.0);
                out.append(reinterpret_cast<const char*>(&s), 4);
            }
        }
    return out;
}

// Shared between the tap, which appends, and the test, which polls frames() while audio arrives;
// both take the mutex. The buffers themselves are read without it only after the input has been
// stopped.
struct Collected {
    std::mutex mutex;
    std::vector<AudioBufferPtr> buffers;
    int frames()
    {
        std::lock_guard g(mutex);
        int n = 0;
        for (auto& b : buffers)
            n += b->frames;
        return n;
    }
};

class CaptureTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can count on a live
    // server.
    void SetUp() override
    {
        const QString why = server.start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // A member of the fixture, so each test has a server of its own, which outlives the inputs
    // declared in the test's body.
    test::PulseServer server;
};

TEST_F(CaptureTest, EveryFormatReachesTheTapUnchangedAsPlanarFloat)
{
    const struct {
        const char* format;
        int rate;
        int channels;
    } cases[] = {
        {"float32le", 48000, 1},
        {"s16le", 8000, 1},
        {"s16le", 44100, 2},
        {"s32le", 16000, 2},
        {"u8", 16000, 1},
        // More channels than libpulse has a layout of its own for.
        {"s16le", 48000, 8},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + std::string(" ") + std::to_string(c.rate) + " Hz " + std::to_string(c.channels));
        // A new name for each case makes the wait below meaningful: it cannot be satisfied by the
        // previous case's source.
        const QString name = QStringLiteral("micro%1").arg(n++);
        const QString fifo = server.addPipeSource(name, QString::fromLatin1(c.format), c.rate, c.channels);
        ASSERT_FALSE(fifo.isEmpty());
        ASSERT_TRUE(server.setDefaultSource(name));
        // The input is made only once the new default is visible, as it takes its source from the
        // default.
        ASSERT_TRUE(QTest::qWaitFor([&] { return defaultIs(name.toUtf8()); }, 5000));

        PulseAudioInput input;
        ASSERT_TRUE(input.source());
        ASSERT_EQ(input.source()->name, name.toUtf8());
        EXPECT_EQ(input.inputFormat(), (AudioFormat{double(c.rate), c.channels}));
        Collected got;
        input.installTap([&got](const AudioBufferPtr& b) {
            std::lock_guard g(got.mutex);
            got.buffers.push_back(b);
        });
        ASSERT_EQ(input.start(), std::nullopt);
        EXPECT_TRUE(input.isRunning());
        QTest::qWait(200);

        // 8192 + 100 frames: the pattern crosses two buffer boundaries, where a dropped or
        // repeated frame would show, and does not end on one.
        const int frames = 2 * tapBufferFrames + 100;
        // Opening a FIFO for writing only waits until something has it open for reading, here the
        // server's source.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const QByteArray bytes = encode(QString::fromLatin1(c.format), frames, c.channels);
        qsizetype written = 0;
        // A write to a pipe may take only part of the bytes, so the loop goes on from where the
        // last one ended.
        while (written < bytes.size()) {
            const auto w = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
            ASSERT_GT(w, 0);
            written += w;
        }
        // Enough trailing audio to close the second buffer whatever the server adds.
        const QByteArray tail = encode(QString::fromLatin1(c.format), tapBufferFrames, c.channels);
        ASSERT_EQ(::write(fd, tail.constData(), std::size_t(tail.size())), tail.size());
        // Pattern and tail make 8292 + 4096 = 12388 frames, enough for three full buffers (12288)
        // even without leading silence.
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.frames() >= 3 * tapBufferFrames; }, 10000));
        // Stopping comes before the collected buffers are joined, which is done without the lock.
        input.stop();
        ::close(fd);
        EXPECT_FALSE(input.isRunning());

        // Join the buffers and find where the pattern starts (a server may lead
        // with silence).
        std::vector<std::vector<float>> channels(std::size_t(c.channels));
        for (const auto& b : got.buffers) {
            EXPECT_EQ(b->frames, tapBufferFrames);
            EXPECT_EQ(b->format, (AudioFormat{double(c.rate), c.channels}));
            EXPECT_TRUE(b->hasFloatData);
            for (int ch = 0; ch < c.channels; ++ch)
                channels[std::size_t(ch)].insert(channels[std::size_t(ch)].end(), b->channel(ch), b->channel(ch) + b->frames);
        }
        std::size_t start = 0;
        // The pattern's first sample on channel 0 is -100/128, not zero, so skipping zeros cannot
        // eat into it. The other channels use the same start, so a shift between channels counts
        // as mismatches.
        while (start < channels[0].size() && channels[0][start] == 0.0f)
            ++start;
        // Must be fatal: the comparison below indexes without a bounds check and would read past
        // the end of a short capture.
        ASSERT_LE(start + std::size_t(frames), channels[0].size());
        int mismatches = 0;
        // Exact equality is right here, since each format holds the pattern's values exactly.
        // Mismatches are summed so that a shifted stream gives one failure instead of thousands.
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                mismatches += channels[std::size_t(ch)][start + std::size_t(f)] != pattern(f, ch);
        EXPECT_EQ(mismatches, 0) << "start " << start << " first " << channels[0][start] << " " << channels[0][start + 1]
                                 << " " << channels[0][start + 2] << " want " << pattern(0, 0) << " " << pattern(1, 0);
        server.unloadModuleOf(name);
    }
}

TEST_F(CaptureTest, ADeviceThatVanishesWhileCapturingIsAConfigurationChange)
{
    ASSERT_FALSE(server.addPipeSource(QStringLiteral("micro"), QStringLiteral("s16le"), 44100, 2).isEmpty());
    ASSERT_TRUE(server.setDefaultSource(QStringLiteral("micro")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaultIs("micro"); }, 5000));
    PulseAudioInput input;
    int changes = 0;
    // Set before the start, so that no change during the capture can be missed.
    input.setConfigurationObserver([&] { ++changes; });
    ASSERT_EQ(input.start(), std::nullopt);
    QTest::qWait(100);
    ASSERT_TRUE(server.unloadModuleOf(QStringLiteral("micro")));

    // Waiting this way keeps the event loop running, so a notification posted to this thread can
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    input.stop();
    EXPECT_EQ(input.defaultInputDeviceName().isEmpty(), false);
}

TEST_F(CaptureTest, AServerThatNeverAnswersTheStartGivesUpWithAFrenchError)
{
    ASSERT_FALSE(server.addPipeSource(QStringLiteral("micro"), QStringLiteral("s16le"), 44100, 2).isEmpty());
    ASSERT_TRUE(server.setDefaultSource(QStringLiteral("micro")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaultIs("micro"); }, 5000));
    auto input = std::make_unique<PulseAudioInput>();
    // The source is looked up while the real server still answers, so that the start has a device
    // to open and does not fail early for want of one.
    ASSERT_TRUE(input->source());

    // From now on the server accepts the connection and never says a word.
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("silent")));
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Nothing ever calls accept: the kernel completes connections into the backlog by itself, so a
    // client gets connected and then waits for a reply that does not come.
    ASSERT_EQ(::listen(silent, 8), 0);
    qputenv("PULSE_SERVER", "unix:" + path);

    std::promise<std::optional<SpeechError>> started;
    std::future<std::optional<SpeechError>> answer = started.get_future();
    // The start runs on a thread of its own, so that one that never returns fails the test instead
    // of hanging it.
    std::thread starting([&input, &started] { started.set_value(input->start()); });
    const bool answered = answer.wait_for(PulseAudioInput::kServerWait * 6) == std::future_status::ready;
    // Put back before the outcome is looked at, so that both paths leave the variable naming the
    // live server.
    qputenv("PULSE_SERVER", ("unix:" + server.socketPath()).toUtf8());
    if (!answered) {
        ADD_FAILURE() << "the start still waits for the server";
        // Joining would wait as long as the start does, and destroying a thread still joinable
        // would end the whole process.
        starting.detach();
        (void)input.release(); // still in use by the start that waits
        return;
    }
    // Joined before the input is looked at again, so the two threads do not use it at once.
    starting.join();
    ::close(silent);
    EXPECT_EQ(answer.get(), SpeechError::audio(1, PulseAudioInput::serverSilentText()));
    EXPECT_FALSE(input->isRunning());
}

TEST(CaptureWithoutServer, NoDeviceGivesNoFormatAndMicrophoneUnavailable)
{
    // No socket exists at this path, so the connection is refused at once, unlike the silent
    // server above. No fixture is needed, since the test wants no server.
    qputenv("PULSE_SERVER", "unix:/nonexistent/lisorel-test-socket");
    PulseAudioInput input;
    EXPECT_FALSE(input.source());
    EXPECT_EQ(input.inputFormat(), AudioFormat{});
    EXPECT_EQ(input.start(), SpeechError::of(SpeechServiceError::microphoneUnavailable));
    EXPECT_FALSE(input.isRunning());
    EXPECT_EQ(input.defaultInputDeviceName(), QStringLiteral("?"));
    // A value here is an error: voice processing cannot be enabled without a device.
    EXPECT_TRUE(input.enableVoiceProcessing().has_value());
}

} // namespace
} // namespace lisorel
