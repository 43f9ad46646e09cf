/*
 * Records a microphone through libpulse and hands it on as planar float buffers. Construction
 * picks a source over a short-lived connection; start() then opens a Connection, whose loop thread
 * gathers raw bytes in readable(), converts and cuts them in cut(), and passes full buffers to the
 * tap through deliver(). Callers and that thread share the recording's state under the loop's lock
 * and the tap under m_tapMutex. Callbacks report a loss or a changed source through lost(), which
 * posts to the observer. stop() joins the loop's thread, so it must not be called from the tap.
 */
#include "speech/pulseaudioinput.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <chrono>
#include <cstring>

namespace lisorel {

namespace {

constexpr const char* kClientName = "Lisorel";

// The sample formats read as they are; any other is asked for as float.
bool readAsIs(pa_sample_format_t format)
{
    return format == PA_SAMPLE_U8 || format == PA_SAMPLE_S16LE || format == PA_SAMPLE_S32LE
           || format == PA_SAMPLE_FLOAT32LE;
}

// The source's own channel layout, so that the server hands its channels over
// as they are; libpulse knows no layout of its own past six channels, so
// others get the first ones it knows and auxiliary ones after.
pa_channel_map channelMapOf(const std::vector<int>& positions, int channels)
{
    // The map array has a fixed size, so `channels` must be within libpulse's limit: open() checks
    // the sample spec before connect() gets here.
    pa_channel_map map;
    if (int(positions.size()) == channels) {
        map.channels = std::uint8_t(channels);
        for (int c = 0; c < channels; ++c)
            map.map[c] = pa_channel_position_t(positions[std::size_t(c)]);
        // Position codes that libpulse rejects, like a count that differs from `channels`, fall
        // through to the default layout below.
        if (pa_channel_map_valid(&map))
            return map;
    }
    pa_channel_map_init_extend(&map, unsigned(channels), PA_CHANNEL_MAP_DEFAULT);
    return map;
}

// The byte that fills a hole in the stream: silence, the middle of the range
// for unsigned samples.
char silenceByte(pa_sample_format_t format) { return format == PA_SAMPLE_U8 ? char(0x80) : '\0'; }

// Full scale is ±1.0: an integer sample is divided by 2^(bits − 1), so that
// integer input keeps its exact value.
float sampleValue(pa_sample_format_t format, const char* p)
{
    // memcpy rather than a pointer cast, because `p` points into a byte buffer with no alignment
    // promised for wider types.
    switch (format) {
    case PA_SAMPLE_U8:
        // The range is not symmetric: 0 gives −1.0, 128 gives 0.0 and 255 gives 127/128 =
        // 0.9921875.
        return float(int(static_cast<unsigned char>(*p)) - 128) / 128.0f;
    case PA_SAMPLE_S16LE: {
        qint16 v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    case PA_SAMPLE_S32LE: {
        qint32 v;
        std::memcpy(&v, p, 4);
        // −2147483648 gives −1.0 and 1073741824 gives 0.5; the quotient is formed in double and
        // narrowed to float at the end.
        return float(double(v) / 2147483648.0);
    }
    case PA_SAMPLE_FLOAT32LE: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0.0f;
    }
}

PulseAudioInput::Source sourceOf(const pa_source_info& info)
{
    // Everything is copied, since libpulse keeps `info` and its strings alive just for the
    // duration of the callback. The format and position codes are held as plain ints and cast back
    // in open() and channelMapOf().
    PulseAudioInput::Source s;
    s.name = QByteArray(info.name);
    s.description = QString::fromUtf8(info.description ? info.description : "");
    s.format = AudioFormat{double(info.sample_spec.rate), int(info.sample_spec.channels)};
    s.sampleFormat = int(info.sample_spec.format);
    for (int c = 0; c < int(info.channel_map.channels); ++c)
        s.channelPositions.push_back(int(info.channel_map.map[c]));
    return s;
}

} // namespace

namespace {

// What the server said of its sources.
struct SourceAnswer {
    // Set once the server has been queried, so that further turns of the loop in defaultSource()
    // do not query it again.
    bool asked = false;
    // Set when the list has arrived whole; a failed listing leaves it false, and defaultSource()
    // then returns nothing, even if some sources had been seen.
    bool listed = false;
    QByteArray defaultName;
    std::optional<PulseAudioInput::Source> byDefault;
    std::optional<PulseAudioInput::Source> firstMicrophone;
};

// Called once per source with `eol` at 0, then a last time without a source: `eol` is positive at
// the end of the list and negative on an error.
void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* a = static_cast<SourceAnswer*>(data);
    if (eol) {
        a->listed = eol > 0;
        return;
    }
    if (!info)
        return;
    if (a->defaultName == info->name)
        a->byDefault = sourceOf(*info);
    // A sink's monitor carries what is being played, not a microphone, so it is passed over here.
    // The match by name above has no such test: a monitor set as the server's default is accepted.
    if (!a->firstMicrophone && info->monitor_of_sink == PA_INVALID_INDEX)
        a->firstMicrophone = sourceOf(*info);
}

void onServerInfo(pa_context* c, const pa_server_info* server, void* data)
{
    // A failed query gives a null `server`; the sources are listed all the same, so the first
    // microphone can still be found.
    auto* a = static_cast<SourceAnswer*>(data);
    if (server && server->default_source_name)
        a->defaultName = QByteArray(server->default_source_name);
    // Then every source, to find the default one (or another microphone).
    if (pa_operation* list = pa_context_get_source_info_list(c, &onSourceInfo, data))
        pa_operation_unref(list);
}

} // namespace

std::optional<PulseAudioInput::Source> PulseAudioInput::defaultSource()
{
    // A plain main loop, turned by hand on the calling thread: the callbacks run inside the
    // dispatch below, so `answer` can live on the stack without a lock.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
    SourceAnswer answer;
    bool failed = false;
    // NOAUTOSPAWN: looking for a microphone must not launch a sound server where none is running.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Bounds how long the caller is blocked when the server accepts the connection but stays
        // silent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!answer.listed && !failed && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !answer.asked) {
                answer.asked = true;
                if (pa_operation* op = pa_context_get_server_info(context, &onServerInfo, &answer))
                    pa_operation_unref(op);
                else
                    failed = true;
            }
            // The poll sleeps for 50 ms at most (50 × 1000 µs), so the deadline is looked at again
            // about ten times in its 500 ms even if nothing arrives.
            if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                failed = true;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    if (!answer.listed)
        return std::nullopt;
    // Still empty when the list was complete but held neither the default source nor a microphone.
    return answer.byDefault ? answer.byDefault : answer.firstMicrophone;
}

// The recording: a threaded main loop, a context and a record stream; every
// callback runs on the loop's thread.
struct PulseAudioInput::Connection {
    explicit Connection(PulseAudioInput& owner) : owner(owner) {}
    ~Connection() { close(); }

    PulseAudioInput& owner;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};
    // Set as the last step of connect(). Before that, a bad state just wakes the waiting loops,
    // which return the error; after it, contextState() and streamState() report the failure
    // through lost().
    bool recording = false;   // loop thread, under the loop's lock
    // Not reset: a Connection reports one change in its life, and the next start() after a stop()
    // makes a new one.
    bool toldChange = false;  // loop thread
    QByteArray sourceName;
    std::vector<int> positions;
    bool timedOut = false; // under the loop's lock
    // Interleaved bytes as the server sent them, not yet converted; between callbacks less than
    // one frame is left here.
    QByteArray pending;
    std::shared_ptr<AudioBuffer> fill;
    // Frames already written to `fill`, from 0 to tapBufferFrames − 1 between calls of cut().
    int filled = 0;

    // Returns the error text, or nothing on success. A failure leaves what was already made in
    // place, for close() to release through the destructor.
    std::optional<QString> open(const Source& source)
    {
        sourceName = source.name;
        positions = source.channelPositions;
        // For a format such as 24-bit integer, which sampleValue() cannot read, the server is
        // asked to convert to float.
        spec.format = readAsIs(pa_sample_format_t(source.sampleFormat)) ? pa_sample_format_t(source.sampleFormat)
                                                                        : PA_SAMPLE_FLOAT32LE;
        spec.rate = std::uint32_t(source.format.sampleRate);
        spec.channels = std::uint8_t(source.format.channelCount);
        if (!pa_sample_spec_valid(&spec))
            return QStringLiteral("format du micro inconnu");
        loop = pa_threaded_mainloop_new();
        if (!loop || pa_threaded_mainloop_start(loop) < 0)
            return QStringLiteral("pas de boucle audio");
        // The loop's thread is running from here on, so the context and stream are set up under
        // its lock; the waits inside connect() give the lock up while they sleep.
        pa_threaded_mainloop_lock(loop);
        // The server may accept and never answer: the start gives up in time.
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval until;
        // One deadline covers both waits in connect(), the one for the context and the one for the
        // stream: 5000 ms × 1000 = 5,000,000 µs in all.
        pa_timeval_add(pa_gettimeofday(&until), pa_usec_t(kServerWait.count()) * PA_USEC_PER_MSEC);
        pa_time_event* deadline = api->time_new(
            api, &until,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* self = static_cast<Connection*>(data);
                self->timedOut = true;
                // Without this signal a silent server would leave connect() asleep: the wait
                // itself has no time limit.
                pa_threaded_mainloop_signal(self->loop, 0);
            },
            this);
        // The timer is freed with the lock still held, so it cannot fire and set `timedOut` once
        // open() has returned.
        const auto failed = connect();
        if (deadline)
            api->time_free(deadline);
        pa_threaded_mainloop_unlock(loop);
        return failed;
    }

    // Under the loop's lock.
    std::optional<QString> connect()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
        if (!context)
            return QStringLiteral("pas de connexion au serveur de son");
        // Set before connecting, so that no state change goes by without waking the wait below.
        pa_context_set_state_callback(context, &Connection::contextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return QStringLiteral("serveur de son injoignable");
        // A wake-up says only that something happened, perhaps just an intermediate state, so the
        // state is read again each time. Readiness is tested before `timedOut`: a server that
        // answers at the last moment still counts.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return QStringLiteral("serveur de son injoignable");
            if (timedOut)
                return QStringLiteral("le serveur de son ne répond pas");
            pa_threaded_mainloop_wait(loop);
        }
        pa_context_set_subscribe_callback(context, &Connection::serverEvent, this);
        if (pa_operation* op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(op);

        // Made before the stream connects: a source already sounding sends its
        // first samples while the connection below still waits for the stream.
        fill = AudioBuffer::make(AudioFormat{double(spec.rate), int(spec.channels)}, tapBufferFrames);
        filled = 0;
        pending.clear();
        const pa_channel_map map = channelMapOf(positions, int(spec.channels));
        stream = pa_stream_new(context, "Micro", &spec, &map);
        if (!stream)
            return QStringLiteral("flux du micro refusé");
        pa_stream_set_state_callback(stream, &Connection::streamState, this);
        pa_stream_set_read_callback(stream, &Connection::readable, this);
        pa_stream_set_moved_callback(stream, &Connection::moved, this);
        // About a quarter of a tap buffer per fragment: audio reaches the recogniser promptly.
        pa_buffer_attr attr;
        // The value −1 leaves the choice to the server; tlength, prebuf and minreq matter for
        // playback only.
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        // With 16-bit stereo a frame is 4 bytes, so the fragment is 4 × tapBufferFrames / 4 bytes,
        // which is tapBufferFrames / 4 frames.
        attr.fragsize = std::uint32_t(pa_frame_size(&spec) * tapBufferFrames / 4);
        // Connecting by name ties the recording to the source whose format was read at
        // construction. ADJUST_LATENCY asks the server to fit the source's own latency to the
        // fragment size.
        if (pa_stream_connect_record(stream, sourceName.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return QStringLiteral("flux du micro refusé");
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                return QStringLiteral("flux du micro refusé");
            if (timedOut)
                return QStringLiteral("le serveur de son ne répond pas");
            pa_threaded_mainloop_wait(loop);
        }
        recording = true;
        return std::nullopt;
    }

    void close()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        // Cleared, and the callbacks removed, before disconnecting: the disconnection is itself a
        // state change and would otherwise be reported as a loss.
        recording = false;
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_moved_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        // Unlocked before stopping: the stop waits for the loop's thread to end, and that thread
        // needs the lock to get there.
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // The recording has ended or its source changed: told once.
    void lost()
    {
        owner.m_running = false;
        if (toldChange)
            return;
        toldChange = true;
        // Posted, not called here, because the observer may call stop(), which would have this
        // thread wait for itself. The lambda takes the owner, since the Connection may be gone by
        // the time it runs.
        PulseAudioInput* o = &owner;
        owner.m_post([o] { o->configurationChanged(); });
    }

    static void contextState(pa_context* c, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if (self->recording && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            self->lost();
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    static void streamState(pa_stream* s, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        if (self->recording && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            self->lost();
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    // After a move the stream records another source, whose format need not be the one chosen at
    // construction.
    static void moved(pa_stream*, void* data) { static_cast<Connection*>(data)->lost(); }
    static void serverEvent(pa_context* c, pa_subscription_event_type_t event, uint32_t, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        // The event packs two values in one number: what it concerns and what happened to it. Mere
        // changes to a source, such as its volume, are ignored.
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE) {
            self->lost(); // a source came or went
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // Perhaps a new default source.
            if (pa_operation* op = pa_context_get_server_info(
                    c,
                    [](pa_context*, const pa_server_info* info, void* d) {
                        auto* me = static_cast<Connection*>(d);
                        if (info && info->default_source_name && me->sourceName != info->default_source_name)
                            me->lost();
                    },
                    self))
                pa_operation_unref(op);
        }
    }
    static void readable(pa_stream* s, size_t, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        const void* bytes = nullptr;
        size_t length = 0;
        // A null pointer with a length is a hole and must be dropped like data; a zero length
        // means an empty queue, where dropping is not allowed, so the loop ends first. Filling
        // holes with silence keeps later samples at their right time.
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &bytes, &length) >= 0 && length > 0) {
            if (bytes)
                self->pending.append(static_cast<const char*>(bytes), qsizetype(length));
            else
                self->pending.append(qsizetype(length), silenceByte(self->spec.format)); // a hole
            pa_stream_drop(s);
        }
        self->cut();
    }

    // Whole frames of `pending` into tap buffers; a partial frame waits.
    void cut()
    {
        const int frameBytes = int(pa_frame_size(&spec));
        const int sampleBytes = int(pa_sample_size(&spec));
        const int channels = int(spec.channels);
        // With 16-bit stereo a frame is 4 bytes: 10 pending bytes give 2 frames, 8 bytes are
        // removed at the end and 2 wait for the next call. Channel 1 of frame 1 is read at byte 1
        // × 4 + 1 × 2 = 6.
        const qsizetype frames = pending.size() / frameBytes;
        const char* data = pending.constData();
        for (qsizetype f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c)
                fill->channel(c)[filled] = sampleValue(spec.format, data + f * frameBytes + c * sampleBytes);
            if (++filled == tapBufferFrames) {
                // The buffer is shared with the tap, which may keep it, so a new one is made
                // instead of writing over it.
                owner.deliver(fill);
                fill = AudioBuffer::make(fill->format, tapBufferFrames);
                filled = 0;
            }
        }
        pending.remove(0, frames * frameBytes);
    }
};

// The source is looked up here, which can block for about half a second, so inputFormat() has its
// answer before start().
PulseAudioInput::PulseAudioInput(QObject* parent) : QObject(parent), m_source(defaultSource()) {}

PulseAudioInput::~PulseAudioInput()
{
    m_post.detach();
    // Ends the loop's thread while the members still exist. Left to the members' own destruction,
    // m_connection would go after m_post, m_tap and m_tapMutex, which its callbacks use.
    stop();
}

QString PulseAudioInput::serverSilentText()
{
    return QStringLiteral("Le micro ne démarre pas : le serveur de son ne répond pas.");
}

AudioInputFactory PulseAudioInput::factory()
{
    return [] { return std::make_shared<PulseAudioInput>(); };
}

std::optional<QString> PulseAudioInput::enableVoiceProcessing()
{
    // A returned text means refusal, and this input always refuses.
    return QStringLiteral("La réduction d'écho du micro n'est pas disponible sur ce système.");
}

AudioFormat PulseAudioInput::inputFormat() { return m_source ? m_source->format : AudioFormat{}; }

void PulseAudioInput::installTap(Tap tap)
{
    // deliver() holds the same mutex during the tap's call, so once this returns the former tap is
    // no longer running. For that reason a tap must not install or remove a tap itself: the mutex
    // is not recursive.
    std::lock_guard guard(m_tapMutex);
    m_tap = std::move(tap);
}

void PulseAudioInput::removeTap() { installTap(nullptr); }

void PulseAudioInput::deliver(const AudioBufferPtr& buffer)
{
    std::lock_guard guard(m_tapMutex);
    if (m_tap)
        m_tap(buffer);
}

std::optional<SpeechError> PulseAudioInput::start()
{
    // The connection outlives a loss: after lost() isRunning() is false, yet start() does nothing
    // until stop() has been called.
    if (m_connection)
        return std::nullopt;
    if (!m_source || !(m_source->format.sampleRate > 0) || m_source->format.channelCount < 1)
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);
    m_connection = std::make_unique<Connection>(*this);
    if (m_connection->open(*m_source)) {
        // Read before the reset destroys it. The lock is not needed, as the timer that sets it no
        // longer exists. The text from open() is not passed on; only a timeout gets a message of
        // its own.
        const bool silent = m_connection->timedOut;
        m_connection.reset();
        return SpeechError::audio(1, silent ? serverSilentText() : QStringLiteral("Le micro ne démarre pas."));
    }
    m_running = true;
    return std::nullopt;
}

void PulseAudioInput::stop()
{
    m_running = false;
    // Closes the connection and waits for its thread, so no buffer is delivered afterwards; frames
    // short of a full tap buffer are discarded. Harmless when nothing is running.
    m_connection.reset();
}

void PulseAudioInput::setConfigurationObserver(std::function<void()> observer) { m_observer = std::move(observer); }

void PulseAudioInput::configurationChanged()
{
    if (m_observer)
        m_observer();
}

QString PulseAudioInput::defaultInputDeviceName() const
{
    return !m_source || m_source->description.isEmpty() ? QStringLiteral("?") : m_source->description;
}

} // namespace lisorel
