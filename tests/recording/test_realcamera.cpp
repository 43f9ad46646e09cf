// The real camera backend on a camera GStreamer lists (the test camera), with a
// microphone: what is filmed is checked with ffprobe.
#include "realcamera.h"
#include "recording/qtcamerabackend.h"
#include "support/movieprobe.h"
#include "support/testsupport.h"

#include <QCameraDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>

using namespace lisorel;

namespace {

// One take from start to end on a running backend.
struct Take {
    std::optional<std::optional<QString>> started; // the start's answer
    std::optional<std::optional<QString>> ended;   // the movie's end
    QElapsedTimer filming;                         // since the start's answer
};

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
                take.started = error;
                take.filming.start();
            },
            [&](std::optional<QString> file) { take.ended = file; });
        ASSERT_TRUE(waitFor([&] { return take.started.has_value(); })) << "the start was not answered";
        ASSERT_EQ(*take.started, std::nullopt);
    }
    // Lets the camera deliver `count` more pictures.
    void film(int count)
    {
        int frames = 0;
        const auto connection = QObject::connect(&backend, &CameraBackend::frameChanged, [&] { ++frames; });
        EXPECT_TRUE(waitFor([&] { return frames >= count; })) << "the camera stopped at frame " << frames;
        QObject::disconnect(connection);
    }

    test::TempFolder folder;
    const QString movie = folder.file(QStringLiteral("take.mov"));
    Take take;
    std::unique_ptr<QtCameraBackend> owned = std::make_unique<QtCameraBackend>();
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
