// The real camera backend on this machine: CI has no camera, so there it must
// say so; and whatever the machine, what a take is encoded with must work.
// GStreamer first: its GLib headers must not meet Qt's keywords.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "recording/cameramodel.h"
#include "recording/gstreamertrials.h"
#include "recording/qtcamerabackend.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QCameraDevice>
#include <QFile>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace lisorel;

namespace {

GstElement* element(const char* factory, GstElement* bin)
{
    GstElement* made = gst_element_factory_make(factory, nullptr);
    EXPECT_TRUE(made) << factory;
    if (made)
        gst_bin_add(GST_BIN(bin), made);
    return made;
}

GstCaps* caps(const char* text) { return gst_caps_from_string(text); }

// Films `frames` test frames at 30 a second, with their sound, into `path` as
// the recorder films a take: an encodebin asked for QuickTime, H.264 and AAC,
// which picks its encoders by rank. True when it ran to its end.
bool encodeLikeATake(const QString& path, int frames)
{
    gst_init(nullptr, nullptr);
    GstCaps* container = caps("video/quicktime");
    GstCaps* video = caps("video/x-h264");
    GstCaps* audio = caps("audio/mpeg, mpegversion=(int)4");
    GstEncodingContainerProfile* profile = gst_encoding_container_profile_new("take", nullptr, container, nullptr);
    gst_encoding_container_profile_add_profile(
        profile, GST_ENCODING_PROFILE(gst_encoding_video_profile_new(video, nullptr, nullptr, 0)));
    gst_encoding_container_profile_add_profile(
        profile, GST_ENCODING_PROFILE(gst_encoding_audio_profile_new(audio, nullptr, nullptr, 0)));
    gst_caps_unref(container);
    gst_caps_unref(video);
    gst_caps_unref(audio);

    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* pictures = element("videotestsrc", pipeline);
    GstElement* format = element("capsfilter", pipeline);
    GstElement* sound = element("audiotestsrc", pipeline);
    GstElement* encoder = element("encodebin", pipeline);
    GstElement* file = element("filesink", pipeline);
    g_object_set(pictures, "num-buffers", frames, nullptr);
    GstCaps* raw = caps("video/x-raw,format=I420,width=320,height=240,framerate=30/1");
    g_object_set(format, "caps", raw, nullptr);
    gst_caps_unref(raw);
    g_object_set(sound, "num-buffers", frames, "samplesperbuffer", 1600, nullptr);
    g_object_set(encoder, "profile", profile, nullptr);
    gst_encoding_profile_unref(profile);
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);

    GstPad* videoPad = gst_element_request_pad_simple(encoder, "video_%u");
    GstPad* audioPad = gst_element_request_pad_simple(encoder, "audio_%u");
    bool linked = videoPad && audioPad && gst_element_link(pictures, format) && gst_element_link(encoder, file);
    if (linked) {
        GstPad* formatOut = gst_element_get_static_pad(format, "src");
        GstPad* soundOut = gst_element_get_static_pad(sound, "src");
        linked = gst_pad_link(formatOut, videoPad) == GST_PAD_LINK_OK
            && gst_pad_link(soundOut, audioPad) == GST_PAD_LINK_OK;
        gst_object_unref(formatOut);
        gst_object_unref(soundOut);
    }
    bool ended = false;
    if (linked && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (videoPad)
        gst_object_unref(videoPad);
    if (audioPad)
        gst_object_unref(audioPad);
    gst_object_unref(pipeline);
    return ended;
}

// Every H.264 encoder of this machine, whatever its rank.
std::vector<GstPluginFeature*> h264Encoders()
{
    gst_init(nullptr, nullptr);
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    GstCaps* h264 = caps("video/x-h264");
    GList* encoders = gst_element_factory_list_filter(all, h264, GST_PAD_SRC, FALSE);
    gst_caps_unref(h264);
    gst_plugin_feature_list_free(all);
    std::vector<GstPluginFeature*> list;
    for (GList* item = encoders; item; item = item->next)
        list.push_back(GST_PLUGIN_FEATURE(item->data));
    g_list_free(encoders); // the registry keeps the features
    return list;
}

} // namespace

TEST(QtCamera, QuickTimeWithH264AndAacCanBeEncoded)
{
    EXPECT_EQ(QtCameraBackend::missingEncoders().join(QLatin1Char(' ')), QString())
        << "install gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad and gstreamer1.0-libav";
}

TEST(QtCamera, ATakeIsEncodedWithAnEncoderThatWorks)
{
    // The trial keeps an encoder that refuses raw frames (a hardware one
    // without its hardware) from being the one the recorder picks.
    ASSERT_EQ(QtCameraBackend::missingEncoders(), QStringList());
    test::TempFolder folder;
    const QString movie = folder.file(QStringLiteral("take.mov"));
    ASSERT_TRUE(encodeLikeATake(movie, 30));
    const std::optional<double> seconds = playableMovieSeconds(movie);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 1.0, 0.2);
}

TEST(QtCamera, WithoutAWorkingH264EncoderATakeSaysWhatToInstall)
{
    struct Kept {
        GstPluginFeature* feature;
        guint rank;
    };
    std::vector<Kept> kept;
    for (GstPluginFeature* encoder : h264Encoders()) {
        kept.push_back({encoder, gst_plugin_feature_get_rank(encoder)});
        gst_plugin_feature_set_rank(encoder, GST_RANK_NONE);
    }
    const QStringList missing = tryTakeEncoders();
    for (const Kept& k : kept)
        gst_plugin_feature_set_rank(k.feature, k.rank);

    EXPECT_EQ(missing, QStringList{QStringLiteral("h264")});
    const QString text = QtCameraBackend::missingEncodersText(missing);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Impossible de filmer"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("H.264"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("installe gstreamer1.0-plugins-bad"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("AAC"))) << qPrintable(text);
}

TEST(QtCamera, WithoutACameraTheModelIsUnavailableAndATakeSaysSo)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera: the checklist with a camera covers it";
    test::TestServices services;
    QtCameraBackend backend;
    CameraModel camera(services, backend);
    EXPECT_FALSE(backend.hasCamera());
    EXPECT_TRUE(backend.formats().empty());

    camera.acquire();
    EXPECT_EQ(camera.state(), CameraPreviewModel::State::Unavailable);
    EXPECT_EQ(camera.cameraMaxResolution(), std::nullopt);
    camera.release();

    std::optional<std::optional<QString>> answer;
    camera.startRecording(RecordingQuality::Maximum, [&](std::optional<QString> e) { answer = e; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QStringLiteral("Aucune caméra détectée"));
    EXPECT_EQ(camera.users(), 0);
}

TEST(QtCamera, TheEndOfAMovieKeepsOnlyAMovieThatPlays)
{
    test::TempFolder folder;
    ASSERT_EQ(QtCameraBackend::missingEncoders(), QStringList());
    const QString made = folder.file(QStringLiteral("made.mov"));
    ASSERT_TRUE(encodeLikeATake(made, 15));
    const QByteArray movie = test::readFile(made);
    struct Case {
        const char* what;
        std::optional<QByteArray> data; // none: no file at all
        bool kept;
    };
    for (const Case& c : {Case{"a movie", movie, true},
                          // A camera pulled out mid-take leaves a movie without its index.
                          Case{"a movie without its end", movie.left(movie.size() / 2), false},
                          Case{"something else", QByteArrayLiteral("movie data"), false},
                          Case{"an empty file", QByteArray(), false}, Case{"no file", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("lisorel-take.mov"));
        if (c.data)
            test::writeFile(path, *c.data);
        EXPECT_EQ(QtCameraBackend::finishedMovie(path), c.kept ? std::optional<QString>(path) : std::nullopt);
        // What does not play is no take: nothing is left behind in the takes folder.
        EXPECT_EQ(QFile::exists(path), c.kept);
        QFile::remove(path);
    }
}

namespace {

// A pipeline made from `description`, taken down when it goes.
struct Pipeline {
    explicit Pipeline(const QByteArray& description)
    {
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        element = gst_parse_launch(description.constData(), &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
    }
    ~Pipeline()
    {
        if (element) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    bool play() { return element && gst_element_set_state(element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }
    int bufferMode(const char* sink) const
    {
        GstElement* found = gst_bin_get_by_name(GST_BIN(element), sink);
        int mode = -1;
        if (found) {
            g_object_get(found, "buffer-mode", &mode, nullptr);
            gst_object_unref(found);
        }
        return mode;
    }
    GstElement* element = nullptr;
};

// Waits, off any event loop, for `done` (GStreamer's threads make it true).
bool waitAside(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        g_usleep(10000);
    return done();
}

// Pictures, and a microphone that never gives a sound, into a QuickTime
// muxer named as the recorder's encoder is, and into `path`.
QByteArray movieWithoutSound(const QString& path)
{
    return "videotestsrc ! video/x-raw,width=160,height=120,framerate=30/1 ! jpegenc ! encodebin.video_0"
           " appsrc format=time caps=audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1"
           " ! encodebin.audio_0 qtmux name=encodebin ! filesink name=out location="
        + QFile::encodeName(path);
}

} // namespace

// The muxer of a take whose microphone gives nothing holds every track (Qt 6.4
// then freezes taking its pipeline apart): ended track by track, the movie is
// whole and known to be at once; only the watched movie's file sink is told
// to write as it comes.
TEST(QtCamera, AWatchedMovieWhoseSoundNeverComesEndsWholeWhenItsTracksAreEnded)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("take.mov"));
    watchMovie(path);
    Pipeline other(
        movieWithoutSound(folder.file(QStringLiteral("other.mov"))).replace("encodebin", "mux"));
    Pipeline take(movieWithoutSound(path));
    EXPECT_EQ(other.bufferMode("out"), -1) << "another file sink keeps its buffer";
    EXPECT_EQ(take.bufferMode("out"), 2) << "the movie's file sink writes as it comes";
    // Pictures reach the muxer, which holds them for the sound.
    std::atomic<int> pictures{0};
    GstElement* muxer = gst_bin_get_by_name(GST_BIN(take.element), "encodebin");
    ASSERT_TRUE(muxer);
    GstPad* videoIn = gst_element_get_static_pad(muxer, "video_0");
    ASSERT_TRUE(videoIn);
    gst_pad_add_probe(
        videoIn, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer count) {
            ++*static_cast<std::atomic<int>*>(count);
            return GST_PAD_PROBE_OK;
        },
        &pictures, nullptr);
    gst_object_unref(videoIn);
    gst_object_unref(muxer);
    ASSERT_TRUE(take.play());
    ASSERT_TRUE(waitAside([&] { return pictures > 0; })) << "no picture reached the muxer";
    EXPECT_FALSE(movieWritten());

    endMovieTracks();
    EXPECT_TRUE(waitAside(movieWritten)) << "the movie did not end";
    EXPECT_TRUE(playableMovieSeconds(path)) << "the movie does not play";
}

// A take waits for its microphone's first sound: a source made after the
// watch starts says when it has sounded, one made before does not.
TEST(QtCamera, TheFirstSoundOfAWatchedMicrophoneIsSeen)
{
    Pipeline before("audiotestsrc is-live=true num-buffers=20 ! fakesink");
    watchSound();
    Pipeline microphone("audiotestsrc is-live=true ! fakesink");
    ASSERT_TRUE(before.play());
    GstBus* bus = gst_element_get_bus(before.element);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GST_MESSAGE_EOS);
    EXPECT_TRUE(end) << "the first source did not sound to its end";
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    EXPECT_FALSE(soundCame()) << "a source made before the watch is not watched";
    ASSERT_TRUE(microphone.play());
    EXPECT_TRUE(waitAside(soundCame));
}
