// A take on the real camera backend, filming the test camera (a live picture
// GStreamer lists as a device) with a microphone on a private sound server.
#include "recording/qtcamerabackend.h"
#include "support/movieprobe.h"
#include "support/silentmicrophone.h"
#include "support/stallmeter.h"
#include "support/testcamera.h"
#include "support/widgetbenchmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace lisorel;

namespace {

// The camera a webcam of 1080p30 is: one format, so that R changes nothing on it.
constexpr char kCameraCaps[] = "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1";

// The test camera and a microphone hearing a silent room, made before Qt
// Multimedia starts, with GStreamer's registry in a folder of the run's own.
struct Studio {
    Studio()
    {
        qputenv("GST_REGISTRY", QFile::encodeName(registry.filePath(QStringLiteral("registry.bin"))));
        error = test::startWithSilentMicrophone(sound);
    }
    QTemporaryDir registry;
    test::TestCamera camera{kCameraCaps};
    test::PulseServer sound;
    QString error;
};

Studio& studio()
{
    static Studio shared;
    return shared;
}

// Skips the benchmark when the microphone could not be made.
bool studioReady(benchmark::State& state)
{
    if (studio().error.isEmpty())
        return true;
    state.SkipWithError(studio().error.toUtf8().constData());
    return false;
}

bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The first moment the movie file holds more than the header the muxer writes
// at the start, noted by a thread that looks at its size every millisecond.
class FirstFrameWatch {
public:
    explicit FirstFrameWatch(QString folder) : m_folder(std::move(folder)), m_thread([this] { watch(); }) {}
    ~FirstFrameWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    // Seconds from the watch's start, or a negative number while nothing is written.
    double seconds() const { return m_seconds.load(); }

private:
    void watch()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 header = 0;
        while (!m_stop && m_seconds.load() < 0) {
            const QStringList files = QDir(m_folder).entryList(QDir::Files);
            const qint64 size = files.isEmpty() ? 0 : QFileInfo(m_folder + QLatin1Char('/') + files.front()).size();
            if (header == 0)
                header = size;
            else if (size > header)
                m_seconds = double(clock.nsecsElapsed()) / 1e9;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    QString m_folder;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_seconds{-1};
    std::thread m_thread;
};

// The backend with the camera shown, for `shownMs` after its first picture.
struct ShownCamera {
    explicit ShownCamera(int shownMs = 0)
    {
        backend->startCamera();
        shown = waitFor([&] { return !backend->latestFrame().isNull(); });
        QElapsedTimer clock;
        clock.start();
        waitFor([&] { return clock.elapsed() >= shownMs; }, shownMs + 1000);
    }
    ~ShownCamera()
    {
        if (backend)
            backend->stopCamera();
    }
    bool start(RecordingQuality quality)
    {
        backend->startMovie(
            folder.filePath(QStringLiteral("take.mov")), quality, [&](std::optional<QString> e) { started = e; },
            [&](std::optional<QString> file, std::optional<QString>) { ended = file; });
        return waitFor([&] { return started.has_value(); }) && !*started;
    }
    bool stop()
    {
        backend->stopMovie();
        return waitFor([&] { return ended.has_value(); }, 60000) && *ended;
    }
    QTemporaryDir folder;
    std::unique_ptr<QtCameraBackend> backend = std::make_unique<QtCameraBackend>();
    bool shown = false;
    std::optional<std::optional<QString>> started, ended;
};

// R with the camera shown for state.range(0) ms (0: R at its first picture,
// as K then R), until the movie holds its first frame; the start's answer as
// a counter.
void BM_RecordToFirstFrame(benchmark::State& state)
{
    if (!studioReady(state))
        return;
    double answered = 0;
    for (auto _ : state) {
        ShownCamera camera(int(state.range(0)));
        if (!camera.shown) {
            state.SkipWithError("no picture from the camera");
            return;
        }
        FirstFrameWatch watch(camera.folder.path());
        QElapsedTimer clock;
        clock.start();
        if (!camera.start(RecordingQuality::High)) {
            const QString why = camera.started && *camera.started ? **camera.started : QStringLiteral("no answer");
            state.SkipWithError(("the take did not start: " + why).toUtf8().constData());
            return;
        }
        answered = double(clock.nsecsElapsed()) / 1e9;
        if (!waitFor([&] { return watch.seconds() >= 0; })) {
            state.SkipWithError("nothing was written");
            return;
        }
        state.SetIterationTime(watch.seconds());
        camera.stop();
    }
    state.counters["start_answer_ms"] = answered * 1e3;
    state.SetLabel("1080p30 camera, High quality");
}
BENCHMARK(BM_RecordToFirstFrame)
    ->Arg(3000)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A take of state.range(0) seconds in 1080p30: the frames the movie lacks
// against the time filmed, the main thread's longest stall while it films, and
// the process's processor time over the take (100 % = one core).
void BM_Take1080p(benchmark::State& state)
{
    if (!studioReady(state))
        return;
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        ShownCamera camera(3000);
        if (!camera.shown || !camera.start(RecordingQuality::High)) {
            state.SkipWithError("the take did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        double stall = 0;
        {
            bench::StallMeter meter;
            waitFor([&] { return clock.elapsed() >= qint64(seconds * 1000); }, int(seconds * 1000) + 1000);
            stall = meter.longestSeconds();
        }
        const double filmed = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        if (!camera.stop()) {
            state.SkipWithError("the movie was not kept");
            return;
        }
        const std::optional<test::MovieFacts> facts = test::probeMovie(**camera.ended);
        if (!facts) {
            state.SkipWithError("the movie does not play");
            return;
        }
        const double expected = filmed * 30;
        const double frames = facts->framesPerSecond * facts->seconds;
        state.SetIterationTime(filmed);
        state.counters["dropped_percent"] = std::max(0.0, (expected - frames) / expected * 100);
        state.counters["longest_stall_ms"] = stall * 1e3;
        state.counters["cpu_percent_of_a_core"] = cpu / filmed * 100;
        state.counters["movie_seconds"] = facts->seconds;
        state.SetLabel(QStringLiteral("%1×%2 %3 + %4")
                           .arg(facts->size.width())
                           .arg(facts->size.height())
                           .arg(facts->videoCodec, facts->audioCodec)
                           .toStdString());
    }
}
BENCHMARK(BM_Take1080p)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return lisorel::bench::runWidgetBenchmarks(argc, argv); }
