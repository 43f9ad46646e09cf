// Takes on the real camera backend and the test camera: what the reader is
// told when a take cannot be encoded or loses its camera, and a take started
// while the camera still opens. A watchdog fails a test whose main thread freezes.
// GStreamer first: its GLib headers must not meet Qt's keywords.
#include <gst/gst.h>

#include "realcamera.h"
#include "recording/qtcamerabackend.h"
#include "support/movieprobe.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>

using namespace lisorel;

namespace {

class QtCameraTakes : public test::RealCameraTest {
protected:
    struct Take {
        std::optional<std::optional<QString>> started;
        std::optional<std::optional<QString>> file;
        std::optional<QString> problem;
        double seconds = 0; // filmed, from the start's answer to R; 0: not stopped by R
    };

    QtCameraBackend& backend()
    {
        if (!m_backend)
            m_backend = std::make_unique<QtCameraBackend>();
        return *m_backend;
    }
    bool pictures(int count)
    {
        int frames = 0;
        const auto connection = QObject::connect(&backend(), &CameraBackend::frameChanged, [&] {
            if (!backend().latestFrame().isNull())
                ++frames;
        });
        const bool came = waitFor([&] { return frames >= count; });
        QObject::disconnect(connection);
        return came;
    }
    // Starts a movie and waits for the start's answer.
    void startMovie(Take& take)
    {
        const QString file = folder.file(QStringLiteral("take-%1.mov").arg(++m_takes));
        backend().startMovie(
            file, RecordingQuality::Standard, [&take](std::optional<QString> error) { take.started = error; },
            [&take](std::optional<QString> file, std::optional<QString> problem) {
                take.file = file;
                take.problem = problem;
            });
        ASSERT_TRUE(waitFor([&] { return take.started.has_value(); })) << "the start was not answered";
    }
    // The camera shown, then a take under way for 30 pictures.
    void filmUnderWay(Take& take)
    {
        backend().startCamera();
        ASSERT_TRUE(pictures(3)) << "no picture from the camera";
        ASSERT_NO_FATAL_FAILURE(startMovie(take));
        ASSERT_EQ(*take.started, std::nullopt);
        ASSERT_TRUE(pictures(30));
    }
    // A take of 30 pictures, stopped as R stops it.
    void film(Take& take)
    {
        ASSERT_NO_FATAL_FAILURE(startMovie(take));
        ASSERT_EQ(*take.started, std::nullopt) << qPrintable(take.started->value_or(QString()));
        QElapsedTimer filming;
        filming.start();
        ASSERT_TRUE(pictures(30));
        backend().stopMovie();
        take.seconds = filming.elapsed() / 1000.0;
        ASSERT_TRUE(waitFor([&] { return take.file.has_value(); })) << "the movie did not end";
        EXPECT_EQ(take.problem, std::nullopt);
    }
    void expectPlays(const Take& take)
    {
        ASSERT_TRUE(take.file && *take.file) << "no movie: " << qPrintable(take.problem.value_or(QString()))
                                             << qPrintable(QDir(folder.path()).entryList(QDir::Files).join(' '));
        const std::optional<test::MovieFacts> facts = test::probeMovie(**take.file);
        ASSERT_TRUE(facts) << "the movie does not play";
        EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(facts->audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(facts->size, QSize(1280, 720)) << "the standard quality's format";
        if (take.seconds > 0)
            EXPECT_NEAR(facts->seconds, take.seconds, 0.5);
        else
            EXPECT_GT(facts->seconds, 0.5);
    }

    test::TempFolder folder;
    std::unique_ptr<QtCameraBackend> m_backend;
    int m_takes = 0;
};

} // namespace

TEST_F(QtCameraTakes, WithoutAWorkingH264EncoderTheStartSaysWhatToInstall)
{
    // Every H.264 encoder of the machine ranked none, before the backend's trial.
    gst_init(nullptr, nullptr);
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    GstCaps* h264 = gst_caps_from_string("video/x-h264");
    GList* encoders = gst_element_factory_list_filter(all, h264, GST_PAD_SRC, FALSE);
    for (GList* item = encoders; item; item = item->next)
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(item->data), GST_RANK_NONE);
    gst_plugin_feature_list_free(encoders);
    gst_caps_unref(h264);
    gst_plugin_feature_list_free(all);

    backend().startCamera();
    ASSERT_TRUE(pictures(3)) << "no picture from the camera";
    Take take;
    ASSERT_NO_FATAL_FAILURE(startMovie(take));
    EXPECT_EQ(*take.started, QtCameraBackend::missingEncodersText({QStringLiteral("h264")}));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "a failed start leaves nothing";
    EXPECT_TRUE(pictures(3)) << "the preview goes on";
}

TEST_F(QtCameraTakes, ATakeStartedWhileTheCameraOpensWaitsForItThenFilms)
{
    Take take;
    backend().startCamera(); // K, then R at once
    ASSERT_NO_FATAL_FAILURE(film(take));
    expectPlays(take);
    backend().stopCamera();
}

TEST_F(QtCameraTakes, ACameraPulledOutMidTakeEndsTheTakeThenComesBack)
{
    Take take;
    ASSERT_NO_FATAL_FAILURE(filmUnderWay(take));

    camera().unplug();
    // Nothing stops the take: it ends by itself and says why.
    ASSERT_TRUE(waitFor([&] { return take.file.has_value(); })) << "the take did not end";
    EXPECT_EQ(take.problem, QtCameraBackend::cameraLostText());
    if (*take.file)
        expectPlays(take); // what was filmed, or nothing
    else
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "a movie that does not play is not kept";
    backend().stopMovie(); // a late stop changes nothing

    // Plugged back in: the preview comes back and films again.
    camera().plugBack();
    ASSERT_TRUE(waitFor([&] { return backend().hasCamera(); }));
    ASSERT_TRUE(pictures(5)) << "the preview did not come back";
    Take again;
    ASSERT_NO_FATAL_FAILURE(film(again));
    expectPlays(again);
}

// A microphone that gives nothing: the muxer would hold every picture for its
// sound, so the take does not start and says why; the preview goes on, and
// once the microphone sounds again a take films.
TEST_F(QtCameraTakes, ATakeWhoseMicrophoneGivesNoSoundDoesNotStartAndSaysWhy)
{
    ASSERT_TRUE(silenceMicrophone(true));
    backend().startCamera();
    ASSERT_TRUE(pictures(3)) << "no picture from the camera";
    Take take;
    ASSERT_NO_FATAL_FAILURE(startMovie(take));
    EXPECT_EQ(*take.started, QtCameraBackend::noSoundText());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "a failed start leaves nothing";
    EXPECT_TRUE(pictures(3)) << "the preview goes on";

    ASSERT_TRUE(silenceMicrophone(false));
    Take again;
    ASSERT_NO_FATAL_FAILURE(film(again));
    expectPlays(again);
}

// The microphone stops giving sound mid-take: the take ends by itself, says
// why and keeps what was filmed; nothing freezes (the watchdog).
TEST_F(QtCameraTakes, AMicrophoneThatStopsMidTakeEndsTheTakeAndSaysWhy)
{
    Take take;
    ASSERT_NO_FATAL_FAILURE(filmUnderWay(take));

    ASSERT_TRUE(silenceMicrophone(true));
    ASSERT_TRUE(waitFor([&] { return take.file.has_value(); })) << "the take did not end";
    EXPECT_EQ(take.problem, QtCameraBackend::soundLostText());
    if (*take.file)
        expectPlays(take);
    EXPECT_TRUE(pictures(3)) << "the preview goes on";
    silenceMicrophone(false);
}
