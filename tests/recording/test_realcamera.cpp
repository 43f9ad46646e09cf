// The real camera backend on a camera GStreamer lists (the test camera), with a
// microphone: what is filmed is checked with ffprobe.
#include "realcamera.h"
#include "recording/gstreamertrials.h"
#include "recording/qtcamerabackend.h"
#include "support/movieprobe.h"
#include "support/testsupport.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

using namespace lisorel;

namespace {

// One take from start to end on a running backend.
struct Take {
    // Two levels: the outer optional stays empty until the backend answers, the inner one then
    // holds an error, or nothing when filming began. Unanswered and answered without error are
    // thus told apart.
    std::optional<std::optional<QString>> started; // the start's answer
    // Same two levels, read the other way round: once answered, an empty inner value means no
    // movie was kept, and a path is the movie.
    std::optional<std::optional<QString>> ended;   // the movie's end
    QElapsedTimer filming;                         // since the start's answer
};

// Gives each test a backend, a folder and a take of its own. The movie's callbacks write into
// `take` through the fixture, so a test waits on its optionals rather than on return values.
class RealCameraBackend : public test::RealCameraTest {
protected:
    // The camera running with a picture shown.
    void startCamera()
    {
        backend.startCamera();
        ASSERT_TRUE(waitFor([&] { return !backend.latestFrame().isNull(); })) << "no picture from the camera";
    }
    void startMovie(RecordingQuality quality)
    {
        backend.startMovie(
            movie, quality,
            [&](std::optional<QString> error) {
                // The clock starts with the answer and not with the request, so the time the
                // camera needs to get going is not counted as filmed.
                take.started = error;
                take.filming.start();
            },
            [&](std::optional<QString> file, std::optional<QString>) { take.ended = file; });
        ASSERT_TRUE(waitFor([&] { return take.started.has_value(); })) << "the start was not answered";
        ASSERT_EQ(*take.started, std::nullopt);
    }
    // Lets the camera deliver `count` more pictures.
    void film(int count)
    {
        // Counts only pictures that come after this call: `film(60)` at 30 a second lasts about
        // two seconds.
        int frames = 0;
        const auto connection = QObject::connect(&backend, &CameraBackend::frameChanged, [&] { ++frames; });
        // An EXPECT and not an ASSERT: even after a timeout the disconnect below must run, or a
        // later picture would add to a counter that is gone.
        EXPECT_TRUE(waitFor([&] { return frames >= count; })) << "the camera stopped at frame " << frames;
        QObject::disconnect(connection);
    }

    test::TempFolder folder;
    const QString movie = folder.file(QStringLiteral("take.mov"));
    Take take;
    // Declared after the folder and the take, so it is destroyed before them: a movie that ends
    // during that destruction still finds both.
    std::unique_ptr<QtCameraBackend> owned = std::make_unique<QtCameraBackend>();
    // Dangles once `owned` is reset; nothing may go through it after that.
    QtCameraBackend& backend = *owned;
};

} // namespace

TEST_F(RealCameraBackend, TheTestCameraIsTheComputersCameraWithItsFormats)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras.front().description(), QStringLiteral("Lisorel test camera"));
    ASSERT_TRUE(backend.hasCamera());
    EXPECT_EQ(backend.formats(), (std::vector<CameraFormat>{{{640, 480}, 30}, {{1280, 720}, 30}, {{1920, 1080}, 30}}));
    startCamera();
    EXPECT_EQ(backend.activeResolution(), QSize(640, 480)) << "the preview's format";
    EXPECT_EQ(backend.latestFrame().size(), QSize(640, 480));
}

// The switch tests use: pulled out, the camera leaves the list (a running one
// stops with a read error, which Qt 6.4 only logs); put back, it is listed once
// again and films.
TEST_F(RealCameraBackend, TheTestCameraCanBePulledOutAndPutBack)
{
    QMediaDevices devices;
    watchCapture();
    QMediaCaptureSession session;
    QCamera first(QMediaDevices::defaultVideoInput());
    QVideoSink sink;
    session.setCamera(&first);
    session.setVideoSink(&sink);
    int frames = 0;
    // Adds 1 for a valid frame and 0 for an empty one. The connection is on the sink, so it goes
    // on counting when the session changes camera.
    QObject::connect(&sink, &QVideoSink::videoFrameChanged,
                     [&](const QVideoFrame& frame) { frames += frame.isValid(); });
    first.start();
    ASSERT_TRUE(waitFor([&] { return frames > 0; })) << "no picture from the camera";

    camera().unplug();
    EXPECT_TRUE(waitFor([&] { return QMediaDevices::videoInputs().isEmpty(); })) << "the camera is still listed";

    camera().plugBack();
    ASSERT_TRUE(waitFor([&] { return QMediaDevices::videoInputs().size() == 1; })) << "the camera is not listed again";
    QCamera again(QMediaDevices::defaultVideoInput());
    // As the backend does: Qt 6.4 changing a running pipeline may wait for ever.
    reshapeStoppedCapture([&] { session.setCamera(&again); });
    // Without this the pictures of the first camera would already satisfy the wait below.
    frames = 0;
    again.start();
    EXPECT_TRUE(waitFor([&] { return frames > 0; })) << "no picture once put back";
}

TEST_F(RealCameraBackend, ATakeIsAPlayableMovieOfTheChosenQuality)
{
    struct Case {
        RecordingQuality quality;
        QSize size;
    };
    for (const Case& c : {Case{RecordingQuality::Standard, {1280, 720}}, Case{RecordingQuality::High, {1920, 1080}}}) {
        SCOPED_TRACE(c.size.height());
        // Both rounds share the fixture's take. Left as it was, the first round's answers would
        // end the second round's waits at once.
        take = {};
        // Both rounds film to the same path, so the first movie is removed before the second is
        // made.
        for (const QString& file : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(folder.file(file));
        startCamera();
        ASSERT_NO_FATAL_FAILURE(startMovie(c.quality));
        film(60);
        backend.stopMovie();
        // Read before waiting for the end, so the time spent finishing the file does not count: 60
        // pictures give about 2.0 s, and the movie may differ from the measured time by half a
        // second.
        const double filmed = take.filming.elapsed() / 1000.0;
        ASSERT_TRUE(waitFor([&] { return take.ended.has_value(); })) << "the movie did not end";
        ASSERT_TRUE(*take.ended) << "the movie was not kept";
        const std::optional<test::MovieFacts> facts = test::probeMovie(**take.ended);
        ASSERT_TRUE(facts) << "the movie does not play";
        EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(facts->audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(facts->size, c.size);
        EXPECT_NEAR(facts->seconds, filmed, 0.5);
        EXPECT_NEAR(facts->frameRate, 30, 0.5);
        EXPECT_EQ(backend.activeResolution(), QSize(640, 480)) << "back to the preview's format";
        backend.stopCamera();
    }
}

TEST_F(RealCameraBackend, ATakeUnderWayWhenTheProgramQuitsIsAPlayableMovie)
{
    startCamera();
    ASSERT_NO_FATAL_FAILURE(startMovie(RecordingQuality::Standard));
    film(45);
    // Read before the backend goes, since its destruction may take time that was not filmed.
    const double filmed = take.filming.elapsed() / 1000.0;
    owned.reset(); // the backend goes with the program, the take still running
    // The folder is searched instead of `take.ended`, so the test does not depend on the end being
    // announced during destruction.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1) << "the movie under way is kept";
    const std::optional<test::MovieFacts> facts = test::probeMovie(folder.file(left.front()));
    ASSERT_TRUE(facts) << "the movie does not play";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(facts->size, QSize(1280, 720));
    EXPECT_NEAR(facts->seconds, filmed, 0.5) << "what was filmed until the program quit";
    EXPECT_NEAR(facts->frameRate, 30, 0.5);
}
