// GStreamer first: its GLib headers must not meet Qt's keywords.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "recording/gstreamertrials.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lisorel {

namespace {

// How long one trial or one look at a movie may take before it counts as failed.
constexpr GstClockTime kTrialDeadline = 8 * GST_SECOND;
constexpr GstClockTime kMovieDeadline = 10 * GST_SECOND;
// How often a recorder's start held looks whether it can let go, and how
// long it holds at most.
constexpr int kHoldStepMs = 5;
constexpr qint64 kHoldMs = 2000;

bool initialised()
{
    // Thread-safe, and a no-op once Qt Multimedia or an earlier call did it.
    return gst_init_check(nullptr, nullptr, nullptr);
}

// Runs `description` to its end; true when it ended without error and its
// sink named "out" received something.
bool runTrial(const QByteArray& description)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    bool ok = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kTrialDeadline,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
            GstSample* sample = nullptr;
            if (out) {
                g_object_get(out, "last-sample", &sample, nullptr);
                gst_object_unref(out);
            }
            ok = sample != nullptr;
            if (sample)
                gst_sample_unref(sample);
        }
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Tries the encoders of `type` that make `caps`, best rank first, until one
// works; those that fail before it are ranked none. True when one worked.
bool keepWorkingEncoder(GstElementFactoryListType type, const char* caps, const QByteArray& source)
{
    GList* all = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
    GstCaps* wanted = gst_caps_from_string(caps);
    GList* encoders = gst_element_factory_list_filter(all, wanted, GST_PAD_SRC, FALSE);
    gst_caps_unref(wanted);
    gst_plugin_feature_list_free(all);
    encoders = g_list_sort(encoders, gst_plugin_feature_rank_compare_func);
    bool found = false;
    for (GList* item = encoders; item && !found; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        const QByteArray name = gst_plugin_feature_get_name(feature);
        found = runTrial(source + " ! " + name + " ! fakesink name=out sync=false enable-last-sample=true");
        if (!found)
            gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    }
    gst_plugin_feature_list_free(encoders);
    return found;
}

// Whether the QuickTime file at `path` has its index (a top-level "moov"
// atom): a movie whose recording never ended has none and cannot play. Read
// at once, before a demuxer would search the whole file for it.
bool hasMovieIndex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    while (at + 8 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return false;
        auto big = [&](int from, int bytes) {
            quint64 value = 0;
            for (int i = 0; i < bytes; ++i)
                value = (value << 8) | quint8(header[from + i]);
            return value;
        };
        quint64 length = big(0, 4);
        if (header.mid(4, 4) == "moov")
            return true;
        if (length == 1 && header.size() == 16)
            length = big(8, 8); // a 64-bit size follows the type
        else if (length == 0)
            return false; // the last atom runs to the end of the file
        if (length < 8)
            return false;
        at += qint64(length);
    }
    return false;
}

// What the recorder's pipeline is watched for, guarded by s_watchMutex: the
// movie being recorded (its path, the recorder's encoder for it, whether its
// file sink received the movie's end), and the sound source of the
// microphone last set up (armed, then whether it delivered).
std::mutex s_watchMutex;
QByteArray s_moviePath;
GstElement* s_movieEncoder = nullptr;
std::atomic<bool> s_movieWritten{false};
bool s_soundArmed = false;
// The capture pipeline that the camera joined last and, in it, the watched
// movie's file sink and encoder (weak: Qt owns them).
GWeakRef s_capture;
GWeakRef s_cameraBin;
GWeakRef s_movieSink;
GWeakRef s_movieEncodeBin;

GstPadProbeReturn onMovieEnd(GstPad*, GstPadProbeInfo* info, gpointer)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    s_movieWritten = true;
    return GST_PAD_PROBE_REMOVE;
}

// When the watched sound source last delivered (monotonic µs); 0: not since
// it was watched.
std::atomic<gint64> s_lastSound{0};

GstPadProbeReturn onSound(GstPad*, GstPadProbeInfo*, gpointer)
{
    s_lastSound = g_get_monotonic_time();
    return GST_PAD_PROBE_OK;
}

bool isFactory(GstElement* element, const char* name)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), name) == 0;
}

bool isSoundSource(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && strstr(klass, "Source") && strstr(klass, "Audio");
}

void probeSourcePad(GstElement* element, GstPadProbeType type, GstPadProbeCallback callback)
{
    if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
        gst_pad_add_probe(pad, type, callback, nullptr, nullptr);
        gst_object_unref(pad);
    }
}

// Called on every element added to any bin of the process. The file sink of
// the movie named by watchMovie is told to write without its buffer and
// watched for the movie's end, and the encoder beside it (Qt names it
// "encodebin") kept; the sound sources made after watchSound are watched for
// their first sound.
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* element = GST_ELEMENT(g_value_get_object(&values[1]));
    if (!element)
        return TRUE;
    auto* bin = GST_ELEMENT(g_value_get_object(&values[0]));
    std::lock_guard lock(s_watchMutex);
    // Qt 6.4 names the camera's bin so in every capture session.
    if (GST_IS_PIPELINE(bin) && g_strcmp0(GST_OBJECT_NAME(element), "camerabin") == 0) {
        g_weak_ref_set(&s_capture, bin);
        g_weak_ref_set(&s_cameraBin, element);
        return TRUE;
    }
    // Qt may replace the source it made first by the device's own: each is
    // watched until one delivers.
    if (s_soundArmed && isSoundSource(element)) {
        probeSourcePad(element, GST_PAD_PROBE_TYPE_BUFFER, onSound);
        return TRUE;
    }
    if (s_moviePath.isEmpty() || !isFactory(element, "filesink"))
        return TRUE;
    gchar* location = nullptr;
    g_object_get(element, "location", &location, nullptr);
    const bool ours = location && QByteArray(location).startsWith(s_moviePath);
    g_free(location);
    if (!ours)
        return TRUE;
    g_object_set(element, "buffer-mode", 2 /* unbuffered */, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onMovieEnd, nullptr, nullptr);
        gst_object_unref(pad);
    }
    g_weak_ref_set(&s_movieSink, element);
    if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(bin), "encodebin")) {
        g_weak_ref_set(&s_movieEncodeBin, encoder);
        if (s_movieEncoder)
            gst_object_unref(s_movieEncoder);
        s_movieEncoder = encoder;
    }
    return TRUE; // stays for the next movies
}

void hookElementsAdded()
{
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        if (initialised())
            g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, onElementAdded, nullptr,
                                       nullptr);
    });
}

} // namespace

void watchMovie(const QString& path)
{
    hookElementsAdded();
    std::lock_guard lock(s_watchMutex);
    s_moviePath = QFile::encodeName(path);
    s_movieWritten = false;
    if (s_movieEncoder)
        gst_object_unref(s_movieEncoder);
    s_movieEncoder = nullptr;
}

bool movieWritten() { return s_movieWritten; }

void endMovieTracks()
{
    GstElement* encoder = nullptr;
    {
        std::lock_guard lock(s_watchMutex);
        std::swap(encoder, s_movieEncoder);
    }
    if (!encoder)
        return;
    GstIterator* pads = gst_element_iterate_sink_pads(encoder);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        // Each track on a thread of its own: a track's end waits for what its
        // streaming thread is pushing, which may wait for another track.
        auto* pad = GST_PAD(g_value_dup_object(&item));
        std::thread([pad] {
            gst_pad_send_event(pad, gst_event_new_eos()); // refused by a track already ended
            gst_object_unref(pad);
        }).detach();
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    gst_object_unref(encoder);
}

void watchSound()
{
    hookElementsAdded();
    std::lock_guard lock(s_watchMutex);
    s_soundArmed = true;
    s_lastSound = 0;
}

bool soundCame() { return s_lastSound != 0; }

qint64 msSinceSound()
{
    const gint64 last = s_lastSound;
    return last == 0 ? -1 : (g_get_monotonic_time() - last) / 1000;
}

void watchCapture() { hookElementsAdded(); }

namespace {

// What `reference` holds while it is a child of `pipeline`, else null; a
// reference to give back.
GstElement* childOf(GWeakRef* reference, GstElement* pipeline)
{
    auto* element = static_cast<GstElement*>(g_weak_ref_get(reference));
    if (element && GST_ELEMENT_PARENT(element) != pipeline) {
        gst_object_unref(element);
        return nullptr;
    }
    return element;
}

} // namespace

void reshapeStoppedCapture(const std::function<void()>& change)
{
    // Main thread only: a change made inside another runs in its stop.
    static int depth = 0;
    auto* pipeline = depth > 0 ? nullptr : static_cast<GstElement*>(g_weak_ref_get(&s_capture));
    if (!pipeline) {
        ++depth;
        change();
        --depth;
        return;
    }
    // A finished movie's encoder and file sink that Qt has not taken out yet
    // keep their state: started again, the file sink would empty the movie.
    GstElement* kept[] = {childOf(&s_movieEncodeBin, pipeline), childOf(&s_movieSink, pipeline)};
    for (GstElement* element : kept) {
        if (element)
            gst_element_set_locked_state(element, TRUE);
    }
    // To the null state: every streaming thread is let go and joined.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    ++depth;
    change();
    --depth;
    // The microphone starts anew: its first sound is waited for again.
    s_lastSound = 0;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The null state emptied the pipeline's bus, and with it the end that
    // the finished movie's file sink told: Qt waits for it to let the
    // recorder go, so it is told again.
    if (GstElement* sink = kept[1]; sink && s_movieWritten)
        gst_element_post_message(sink, gst_message_new_eos(GST_OBJECT(sink)));
    for (GstElement* element : kept) {
        if (element)
            gst_object_unref(element);
    }
    gst_object_unref(pipeline);
}

namespace {

// A pad of the capture pipeline, or of a bin in it, that refuses what is
// pushed into it (flushing): a part that Qt added and has not started yet.
bool anyPadFlushing(GstElement* pipeline)
{
    bool flushing = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue element = G_VALUE_INIT;
    while (!flushing && gst_iterator_next(elements, &element) == GST_ITERATOR_OK) {
        GstIterator* pads = gst_element_iterate_pads(GST_ELEMENT(g_value_get_object(&element)));
        GValue item = G_VALUE_INIT;
        while (!flushing && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            auto* pad = GST_PAD(g_value_get_object(&item));
            flushing = GST_PAD_IS_FLUSHING(pad);
            if (!flushing && GST_IS_GHOST_PAD(pad)) {
                if (GstProxyPad* inside = gst_proxy_pad_get_internal(GST_PROXY_PAD(pad))) {
                    flushing = GST_PAD_IS_FLUSHING(GST_PAD(inside));
                    gst_object_unref(inside);
                }
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
        g_value_reset(&element);
    }
    g_value_unset(&element);
    gst_iterator_free(elements);
    return flushing;
}

// The sound source playing in the capture pipeline (Qt may have made and
// dropped others since the microphone was watched); a reference to give back.
GstElement* capturedSoundSource()
{
    auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(&s_capture));
    if (!pipeline)
        return nullptr;
    GstElement* found = nullptr;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (isSoundSource(element))
            found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    gst_object_unref(pipeline);
    return found;
}

} // namespace

void startRecorderHeld(const std::function<void()>& start)
{
    struct Held {
        GstPad* pad;
        gulong probe;
    };
    auto held = std::make_shared<std::vector<Held>>();
    for (GstElement* element : {capturedSoundSource(), static_cast<GstElement*>(g_weak_ref_get(&s_cameraBin))}) {
        if (!element)
            continue;
        if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
            const gulong probe = gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
            held->push_back({pad, probe});
        }
        gst_object_unref(element);
    }
    start();
    // Let go once every part of the pipeline takes what comes (Qt may start
    // the encoder's parts after the start returns), at the latest after
    // kHoldMs; looked at from the main thread's event loop.
    auto release = [held] {
        for (const Held& h : *held) {
            gst_pad_remove_probe(h.pad, h.probe);
            gst_object_unref(h.pad);
        }
        held->clear();
    };
    auto* look = new QTimer;
    look->setInterval(kHoldStepMs);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(look, &QTimer::timeout, look, [look, since, release] {
        auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(&s_capture));
        if (!pipeline || !anyPadFlushing(pipeline) || since->elapsed() >= kHoldMs) {
            release();
            look->deleteLater();
        }
        if (pipeline)
            gst_object_unref(pipeline);
    });
    look->start();
}

void stopCapture()
{
    if (auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(&s_capture))) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

void tellMovieEnded()
{
    auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(&s_capture));
    if (!pipeline)
        return;
    if (GstElement* sink = childOf(&s_movieSink, pipeline)) {
        gst_element_post_message(sink, gst_message_new_eos(GST_OBJECT(sink)));
        gst_object_unref(sink);
    }
    gst_object_unref(pipeline);
}

QStringList tryTakeEncoders()
{
    if (!initialised())
        return {QStringLiteral("mov"), QStringLiteral("h264"), QStringLiteral("aac")};
    QStringList missing;
    if (GstElementFactory* muxer = gst_element_factory_find("qtmux"))
        gst_object_unref(muxer);
    else
        missing << QStringLiteral("mov");
    // Small raw frames and sound in the formats a camera and a microphone give.
    if (!keepWorkingEncoder(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, "video/x-h264",
                            "videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
                            " ! videoconvert"))
        missing << QStringLiteral("h264");
    if (!keepWorkingEncoder(GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER, "audio/mpeg, mpegversion=(int)4",
                            "audiotestsrc num-buffers=10 ! audio/x-raw,rate=48000,channels=2 ! audioconvert"
                            " ! audioresample"))
        missing << QStringLiteral("aac");
    return missing;
}

std::optional<double> playableMovieSeconds(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0 || !hasMovieIndex(path) || !initialised())
        return std::nullopt;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(kMovieDeadline, &error);
    if (!discoverer) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<double> seconds;
    gchar* uri = gst_filename_to_uri(QFile::encodeName(info.absoluteFilePath()).constData(), nullptr);
    GstDiscovererInfo* found = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_clear_error(&error);
    if (found) {
        const GstDiscovererResult result = gst_discoverer_info_get_result(found);
        const GstClockTime duration = gst_discoverer_info_get_duration(found);
        GList* video = gst_discoverer_info_get_video_streams(found);
        // A movie whose decoder this computer lacks still plays elsewhere.
        if ((result == GST_DISCOVERER_OK || result == GST_DISCOVERER_MISSING_PLUGINS) && video
            && GST_CLOCK_TIME_IS_VALID(duration) && duration > 0)
            seconds = double(duration) / double(GST_SECOND);
        gst_discoverer_stream_info_list_free(video);
        gst_discoverer_info_unref(found);
    }
    g_free(uri);
    g_object_unref(discoverer);
    return seconds;
}

} // namespace lisorel
