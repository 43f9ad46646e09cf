/*
 * Captures the microphone on a worker thread and hands fixed-size float buffers to a tap. start()
 * creates a Capture, moves it to the thread and waits while it opens the device there; from then
 * on incoming bytes are converted, gathered and delivered on that thread under the tap mutex.
 * stop() closes and deletes the Capture on the same thread before ending it. Device changes and
 * capture errors both end in configurationChanged(), which calls the observer.
 */
#include "speech/qtaudioinput.h"

#include "speech/pulsedefault.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

namespace lisorel {

// Lives on the capture thread: the audio source and the buffer being filled.
class QtAudioInput::Capture final : public QObject {
public:
    Capture(QtAudioInput& owner, QAudioDevice device) : m_owner(owner), m_device(std::move(device)) {}

    std::optional<SpeechError> open()
    {
        m_format = m_device.preferredFormat();
        if (!m_format.isValid() || m_format.channelCount() < 1)
            return SpeechError::of(SpeechServiceError::microphoneUnavailable);
        // Created here rather than in the constructor, because open() runs on the capture thread
        // and a child must live on its parent's thread.
        m_source = new QAudioSource(m_device, m_format, this);
        // About one tap buffer of room, so that audio reaches the recogniser promptly.
        m_source->setBufferSize(m_format.bytesForFrames(tapBufferFrames));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // Read before close(), which deletes the source that holds the error.
            const int code = int(m_source->error());
            close();
            return SpeechError::audio(code, QStringLiteral("Le micro ne démarre pas."));
        }
        connect(m_io, &QIODevice::readyRead, this, &Capture::read);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // This runs on the capture thread, so the notice goes through m_post instead of
            // calling the owner directly.
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                m_owner.m_post([owner = &m_owner] { owner->configurationChanged(); });
        });
        m_fill = AudioBuffer::make(AudioFormat{double(m_format.sampleRate()), m_format.channelCount()},
                                   tapBufferFrames);
        m_filled = 0;
        return std::nullopt;
    }

    // Runs on the capture thread, and may be called again after a failed open(): the null pointers
    // make the second call do nothing.
    void close()
    {
        if (m_source) {
            // Disconnected first, so that stopping on purpose does not reach the stateChanged
            // handler.
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
        }
        m_source = nullptr;
        m_io = nullptr;
    }

private:
    // Full scale is ±1.0: an integer sample is divided by 2^(bits − 1), so that
    // integer input keeps its exact value.
    float sampleValue(const char* p) const
    {
        switch (m_format.sampleFormat()) {
        case QAudioFormat::UInt8:
            // Unsigned samples are centred on 128: a byte of 192 gives 64 / 128 = 0.5, and 0 gives
            // -1.0.
            return float(int(static_cast<unsigned char>(*p)) - 128) / 128.0f;
        case QAudioFormat::Int16: {
            qint16 v;
            // Copied rather than cast, since the byte pointer need not be aligned for the type.
            std::memcpy(&v, p, 2);
            return float(v) / 32768.0f;
        }
        case QAudioFormat::Int32: {
            qint32 v;
            std::memcpy(&v, p, 4);
            return float(double(v) / 2147483648.0);
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
            return 0.0f;
        }
    }

    // Splits interleaved frames into one array per channel. A device read and a tap buffer need
    // not match in size: one read may fill several buffers or only part of one.
    void read()
    {
        if (!m_io)
            return;
        const QByteArray bytes = m_io->readAll();
        const int frameBytes = m_format.bytesPerFrame();
        const int sampleBytes = m_format.bytesPerSample();
        const int channels = m_format.channelCount();
        if (frameBytes <= 0)
            return;
        // Carry a partial frame over to the next read.
        m_pending += bytes;
        // With 16-bit stereo a frame is 4 bytes, so 10 pending bytes give 2 frames and leave 2
        // bytes for later.
        const qsizetype frames = m_pending.size() / frameBytes;
        const char* data = m_pending.constData();
        for (qsizetype f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c)
                m_fill->channel(c)[m_filled] = sampleValue(data + f * frameBytes + c * sampleBytes);
            if (++m_filled == tapBufferFrames) {
                m_owner.deliver(m_fill);
                // A new buffer each time, because the tap may still hold the one just delivered.
                m_fill = AudioBuffer::make(m_fill->format, tapBufferFrames);
                m_filled = 0;
            }
        }
        m_pending.remove(0, frames * frameBytes);
    }

    QtAudioInput& m_owner;
    QAudioDevice m_device;
    QAudioFormat m_format;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QByteArray m_pending;
    std::shared_ptr<AudioBuffer> m_fill;
    int m_filled = 0;
};

QtAudioInput::QtAudioInput(QObject* parent)
    : QObject(parent), m_device(defaultDevice()), m_devices(new QMediaDevices(this))
{
    // The list to compare with, taken before any signal or timer can call checkDevices().
    m_knownInputs = inputIds();
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &QtAudioInput::checkDevices);
    // Qt 6.4 does not always tell when a source goes away: the list is also
    // checked twice a second while capturing.
    m_devicePoll.setInterval(500);
    connect(&m_devicePoll, &QTimer::timeout, this, &QtAudioInput::checkDevices);
    m_thread.setObjectName(QStringLiteral("lisorel.audio"));
}

QtAudioInput::~QtAudioInput()
{
    m_post.detach();
    stop();
}

AudioInputFactory QtAudioInput::factory()
{
    return [] { return std::make_shared<QtAudioInput>(); };
}

// Tries the sound server's source first, matched by id, then Qt's default, then the first input
// listed. It can block for as long as pulseDefaultSource() waits.
QAudioDevice QtAudioInput::defaultDevice()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty())
        return {};
    const QByteArray wanted = pulseDefaultSource().toUtf8();
    if (!wanted.isEmpty()) {
        for (const QAudioDevice& d : inputs)
            if (d.id() == wanted)
                return d;
    }
    const QAudioDevice fallback = QMediaDevices::defaultAudioInput();
    return fallback.isNull() ? inputs.first() : fallback;
}

// Always returns the message that echo reduction is unavailable, and changes nothing.
std::optional<QString> QtAudioInput::enableVoiceProcessing()
{
    return QStringLiteral("La réduction d'écho du micro n'est pas disponible sur ce système.");
}

// Gives the same preferred format that Capture opens with, or a default AudioFormat when there is
// no usable device.
AudioFormat QtAudioInput::inputFormat()
{
    if (m_device.isNull())
        return {};
    const QAudioFormat format = m_device.preferredFormat();
    if (!format.isValid())
        return {};
    return AudioFormat{double(format.sampleRate()), format.channelCount()};
}

void QtAudioInput::installTap(Tap tap)
{
    // The mutex is held during a tap call too, so once this returns the former tap is no longer
    // running. A tap must therefore not install or remove taps itself.
    std::lock_guard guard(m_tapMutex);
    m_tap = std::move(tap);
}

void QtAudioInput::removeTap() { installTap(nullptr); }

void QtAudioInput::deliver(const AudioBufferPtr& buffer)
{
    std::lock_guard guard(m_tapMutex);
    if (m_tap)
        m_tap(buffer);
}

// Call it from the thread this object lives on, since it starts a QTimer. A second call while
// running does nothing and reports success.
std::optional<SpeechError> QtAudioInput::start()
{
    if (m_running)
        return std::nullopt;
    if (m_device.isNull())
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);
    // Made without a parent, because an object with one cannot be moved to another thread.
    m_capture = new Capture(*this, m_device);
    m_capture->moveToThread(&m_thread);
    m_thread.start();
    std::optional<SpeechError> failed;
    // Blocking until open() returns is what makes it sound to capture the local by reference.
    QMetaObject::invokeMethod(
        m_capture, [this, &failed] { failed = m_capture->open(); }, Qt::BlockingQueuedConnection);
    if (failed) {
        // The thread is already running and the Capture exists, so a failed start needs the full
        // teardown.
        stop();
        return failed;
    }
    m_running = true;
    m_devicePoll.start();
    return std::nullopt;
}

// Must not be called from the capture thread, and so not from the tap: the blocking call below
// would wait on itself.
void QtAudioInput::stop()
{
    m_running = false;
    m_devicePoll.stop();
    if (!m_capture)
        return;
    Capture* capture = m_capture;
    m_capture = nullptr;
    // The source and its Capture are closed and deleted on their own thread, while its event loop
    // still runs; only then is the thread told to quit.
    QMetaObject::invokeMethod(
        capture,
        [capture] {
            capture->close();
            delete capture;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void QtAudioInput::setConfigurationObserver(std::function<void()> observer) { m_observer = std::move(observer); }

QList<QByteArray> QtAudioInput::inputIds()
{
    QList<QByteArray> ids;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        ids << d.id();
    return ids;
}

// Reached from both the Qt signal and the timer; comparing with the stored ids means that one
// change seen by both is reported once.
void QtAudioInput::checkDevices()
{
    QList<QByteArray> ids = inputIds();
    if (ids == m_knownInputs)
        return;
    m_knownInputs = std::move(ids);
    configurationChanged();
}

void QtAudioInput::configurationChanged()
{
    if (m_observer)
        m_observer();
}

QString QtAudioInput::defaultInputDeviceName() const
{
    return m_device.isNull() || m_device.description().isEmpty() ? QStringLiteral("?") : m_device.description();
}

} // namespace lisorel
