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

using namespace lisorel;

namespace {

class QtCameraTakes : public test::RealCameraTest {
protected:
    struct Take {
        std::optional<std::optional<QString>> started;
        std::optional<std::optional<QString>> file;
        std::optional<QString> problem;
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
    // A take of 30 pictures, stopped as R stops it.
    void film(Take& take)
    {
        ASSERT_NO_FATAL_FAILURE(startMovie(take));
        ASSERT_EQ(*take.started, std::nullopt) << qPrintable(take.started->value_or(QString()));
        ASSERT_TRUE(pictures(30));
        backend().stopMovie();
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

// The two takes below pass on the test camera, but with two test processes at
// once one run in three or so the take never grows (its microphone gives no
// sound), now and then freezing the main thread inside Qt's pipeline: held
// back until that is understood; run them with --gtest_also_run_disabled_tests.
TEST_F(QtCameraTakes, DISABLED_ATakeStartedWhileTheCameraOpensWaitsForItThenFilms)
{
    Take take;
    backend().startCamera(); // K, then R at once
    ASSERT_NO_FATAL_FAILURE(film(take));
    expectPlays(take);
    backend().stopCamera();
}

TEST_F(QtCameraTakes, DISABLED_ACameraPulledOutMidTakeEndsTheTakeThenComesBack)
{
    backend().startCamera();
    ASSERT_TRUE(pictures(3)) << "no picture from the camera";
    Take take;
    ASSERT_NO_FATAL_FAILURE(startMovie(take));
    ASSERT_EQ(*take.started, std::nullopt);
    ASSERT_TRUE(pictures(30));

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
