#include "recording/qtcamerabackend.h"

#include "recording/cameramodel.h"
#include "recording/gstreamertrials.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace lisorel {

namespace {

// How often a start looks whether it can go on, and how long it may take in
// all: the encoder trial, a camera still opening, the first frames written.
constexpr int kStartStepMs = 50;
constexpr int kStartMs = 10000;
// How long a stop waits for the recorder to close the movie.
constexpr int kStopMs = 5000;
// A camera that sent no picture for this long has stopped streaming.
constexpr int kStillStreamingMs = 300;
// A new microphone's sound reaches a movie about a second after the source's
// first sound (the sound server's start): a take waits until it has been
// set up that long and has sounded, so that its first second is not silent
// picture.
constexpr int kMicrophoneSettleMs = 1000;
// A microphone that gave no sound for this long has stopped: the muxer holds
// every picture for its sound, so the take ends.
constexpr int kSoundLostMs = 2000;
constexpr int kSoundWatchMs = 250;
// How long a start waits, at most, for the recorder to close the last movie.
constexpr int kRecorderCloseMs = 20000;
// How often an ending take looks whether its movie is whole on disk.
constexpr int kEndStepMs = 20;

QMediaFormat takeMediaFormat()
{
    QMediaFormat format(QMediaFormat::QuickTime);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    return format;
}

std::shared_future<QStringList>& encoderTrial()
{
    static std::once_flag started;
    static std::shared_future<QStringList> trial;
    std::call_once(started, [] { trial = std::async(std::launch::async, tryTakeEncoders).share(); });
    return trial;
}

bool encoderTrialDone() { return encoderTrial().wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// Runs `work` on a thread of its own and gives its result to `done` on the
// main thread, unless `context` is gone by then.
template <typename Result>
void runAside(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace

struct QtCameraBackend::Movie {
    QString file;
    RecordingQuality quality;
    StartAnswer started; // empty once answered
    MovieEnd ended;
    bool recordAsked = false; // the recorder was told to record
    bool ending = false;      // the end is under way
    bool cameraLost = false;
    std::optional<QMediaRecorder::Error> recorderError;
    std::optional<QString> reason; // why it ended by itself
    bool givingUp = false;
    // The camera was started again in the take's format; pictures counted
    // before, to know when the first new one came.
    bool restarted = false;
    quint64 picturesBefore = 0;
    QElapsedTimer recorderWait; // since the start waits for the last movie's close
};

QtCameraBackend::QtCameraBackend(QObject* parent) : CameraBackend(parent)
{
    startEncoderTrial();
    auto* devices = new QMediaDevices(this);
    // Queued: Qt tells of the first cameras from inside its own start, where
    // asking it for its cameras again would wait for ever.
    connect(devices, &QMediaDevices::videoInputsChanged, this, &QtCameraBackend::onVideoInputsChanged,
            Qt::QueuedConnection);
    m_startStep = new QTimer(this);
    m_startStep->setInterval(kStartStepMs);
    connect(m_startStep, &QTimer::timeout, this, &QtCameraBackend::advanceStart);
    m_startDeadline = new QTimer(this);
    m_startDeadline->setSingleShot(true);
    connect(m_startDeadline, &QTimer::timeout, this,
            [this] { failStart(microphoneSilent() ? noSoundText() : noPictureText()); });
    m_soundWatch = new QTimer(this);
    m_soundWatch->setInterval(kSoundWatchMs);
    connect(m_soundWatch, &QTimer::timeout, this, [this] {
        if (!m_movie || m_movie->ending || !microphoneSilent())
            return;
        endMovie(soundLostText());
    });
    // Qt 6.4 tells its recorder that the movie is whole up to seconds after
    // it is: the file sink's own end is looked at instead.
    m_endStep = new QTimer(this);
    m_endStep->setInterval(kEndStepMs);
    connect(m_endStep, &QTimer::timeout, this, [this] {
        if (m_movie && m_movie->ending && movieWritten())
            finishMovie(moviePath());
    });
    m_stopDeadline = new QTimer(this);
    m_stopDeadline->setSingleShot(true);
    // The recorder never closed the movie: what it wrote is looked at as it is.
    connect(m_stopDeadline, &QTimer::timeout, this, [this] {
        if (m_movie && m_movie->ending)
            finishMovie(moviePath());
    });
}

QtCameraBackend::~QtCameraBackend()
{
    // Nothing runs on while the recorder is let go (Qt waits for it in an
    // event loop of its own).
    m_closing = true;
    for (QTimer* timer : {m_startStep, m_startDeadline, m_stopDeadline, m_endStep, m_soundWatch})
        timer->stop();
    if (m_camera)
        m_camera->disconnect(this);
    if (m_sink)
        m_sink->disconnect(this); // its last, empty frame comes after m_frame is gone
    const QString underWay = m_movie ? moviePath() : QString();
    // The recorder closes a movie still under way; the rest is taken apart
    // stopped (Qt takes a running pipeline apart part by part).
    releaseRecorder();
    if (m_session)
        stopCapture();
    // A movie still under way stays for the next start to find, unless it is empty.
    if (m_movie && QFileInfo(underWay).size() == 0)
        QFile::remove(underWay);
}

void QtCameraBackend::startEncoderTrial() { encoderTrial(); }

QStringList QtCameraBackend::missingEncoders() { return encoderTrial().get(); }

QString QtCameraBackend::missingEncodersText(const QStringList& missing)
{
    QStringList what;
    QStringList packages;
    if (missing.contains(QStringLiteral("mov"))) {
        what << QStringLiteral("QuickTime");
        packages << QStringLiteral("gstreamer1.0-plugins-good");
    }
    if (missing.contains(QStringLiteral("h264"))) {
        what << QStringLiteral("H.264");
        packages << QStringLiteral("gstreamer1.0-plugins-bad") << QStringLiteral("gstreamer1.0-plugins-ugly");
    }
    if (missing.contains(QStringLiteral("aac"))) {
        what << QStringLiteral("AAC");
        packages << QStringLiteral("gstreamer1.0-libav");
    }
    return QStringLiteral("Impossible de filmer : aucun encodeur ne marche pour ") + what.join(QStringLiteral(", "))
        + QStringLiteral(" — installe ") + packages.join(QLatin1Char(' '))
        + QStringLiteral(" (sudo apt install …), puis relance Lisorel");
}

QString QtCameraBackend::cameraLostText() { return QStringLiteral("La caméra s'est arrêtée pendant la prise"); }

QString QtCameraBackend::recorderFailedText()
{
    return QStringLiteral("L'enregistrement s'est interrompu (micro, disque ou encodeur)");
}

QString QtCameraBackend::noPictureText()
{
    return QStringLiteral("La caméra ne donne pas d'image : la prise n'a pas commencé");
}

QString QtCameraBackend::noSoundText()
{
    return QStringLiteral("Le micro ne donne pas de son : la prise n'a pas commencé");
}

QString QtCameraBackend::soundLostText()
{
    return QStringLiteral("Le micro ne donnait plus de son : la prise s'est arrêtée");
}

bool QtCameraBackend::microphoneSilent() const
{
    if (!m_audio)
        return false;
    const qint64 since = msSinceSound();
    return since < 0 || since > kSoundLostMs;
}

std::optional<QString> QtCameraBackend::finishedMovie(const QString& path)
{
    const QFileInfo info(path);
    if (playableMovieSeconds(path))
        return info.absoluteFilePath();
    if (info.isFile())
        QFile::remove(path);
    return std::nullopt;
}

QString QtCameraBackend::moviePath() const
{
    // The recorder may add its own suffix to the name it was given.
    const QString actual = m_movie && m_movie->recordAsked ? m_recorder->actualLocation().toLocalFile() : QString();
    return actual.isEmpty() && m_movie ? m_movie->file : actual;
}

void QtCameraBackend::requestAccess(Media, AccessAnswer answer)
{
    QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(true); });
}

QCameraDevice QtCameraBackend::device() const
{
    return m_device.isNull() ? QMediaDevices::defaultVideoInput() : m_device;
}

bool QtCameraBackend::hasCamera() const { return !m_deviceGone && !device().isNull(); }

std::vector<CameraFormat> QtCameraBackend::formats() const
{
    std::vector<CameraFormat> list;
    for (const QCameraFormat& f : device().videoFormats())
        list.push_back({f.resolution(), f.maxFrameRate()});
    return list;
}

std::optional<QSize> QtCameraBackend::activeResolution() const
{
    if (!m_camera || m_camera->cameraFormat().isNull())
        return std::nullopt;
    return m_camera->cameraFormat().resolution();
}

QCameraFormat QtCameraBackend::formatAt(const std::optional<std::size_t>& index) const
{
    const auto all = m_device.videoFormats();
    return index && *index < std::size_t(all.size()) ? all[qsizetype(*index)] : QCameraFormat();
}

void QtCameraBackend::useFormat(const QCameraFormat& format)
{
    if (m_camera && !format.isNull() && m_camera->cameraFormat() != format)
        m_camera->setCameraFormat(format);
}

bool QtCameraBackend::restartIn(const QCameraFormat& format)
{
    if (!m_camera || format.isNull() || m_camera->cameraFormat() == format)
        return false;
    // Changed on a running camera, the format makes Qt's pipeline refuse the
    // camera's pictures (not negotiated), and Qt's change of a running
    // pipeline may wait for ever: the pipeline stops, the camera takes the
    // format and all starts again, the microphone too.
    reshapeStoppedCapture([&] { m_camera->setCameraFormat(format); });
    m_microphoneSince.start();
    return true;
}

void QtCameraBackend::makeCamera()
{
    if (m_device.isNull() || !QMediaDevices::videoInputs().contains(m_device))
        m_device = QMediaDevices::defaultVideoInput();
    m_deviceGone = false;
    if (m_device.isNull())
        return;
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(m_device);
    // The format is chosen before the camera joins its session: changed on a
    // running camera, Qt's pipeline may refuse its own camera's pictures (not
    // negotiated) and the camera never starts; a take starts the camera again
    // in its own format (restartIn).
    useFormat(formatAt(previewFormat(formats())));
    m_recorder = std::make_unique<QMediaRecorder>();
    m_sink = std::make_unique<QVideoSink>();
    watchCapture();
    m_session->setCamera(m_camera.get());
    // The camera streams once it joins: the rest joins a stopped pipeline,
    // and a camera with clients starts with its microphone.
    reshapeStoppedCapture([&] {
        m_session->setRecorder(m_recorder.get());
        m_session->setVideoSink(m_sink.get());
        if (m_clients > 0)
            startWithMicrophone();
    });
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (frame.isValid()) {
            m_lastFrame.start();
            ++m_pictures;
        }
        m_frame = frame;
        m_imageCurrent = false;
        emit frameChanged();
    });
    connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, this, &QtCameraBackend::onRecorderState);
    connect(m_recorder.get(), &QMediaRecorder::errorOccurred, this, &QtCameraBackend::onRecorderError);
    connect(m_camera.get(), &QCamera::activeChanged, this, [this](bool active) {
        if (!active && m_movie && m_movie->recordAsked)
            onCameraLost();
    });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError && m_movie)
            onCameraLost();
    });
}

// Qt 6.4 lets a recorder that was stopped go once its movie's end reaches the
// pipeline's bus, and waits for that for ever: the pipeline runs meanwhile
// (stopped, it empties its bus), a movie under way has its tracks ended (the
// muxer would hold them), and the end is told if it has not come in time.
void QtCameraBackend::releaseRecorder()
{
    if (!m_recorder)
        return;
    m_recorder->disconnect(this);
    QTimer late;
    late.setSingleShot(true);
    connect(&late, &QTimer::timeout, [] { tellMovieEnded(); });
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState) {
        if (movieWritten() || !m_movie) {
            tellMovieEnded();
        } else {
            endMovieTracks();
            late.start(kStopMs);
        }
    }
    m_releasing = true;
    m_recorder.reset();
    m_releasing = false;
}

void QtCameraBackend::dropCamera()
{
    releaseRecorder();
    if (m_camera)
        m_camera->disconnect(this);
    if (m_sink)
        m_sink->disconnect(this);
    // Taken apart stopped: Qt takes a running pipeline apart part by part.
    if (m_session)
        stopCapture();
    m_audio.reset();
    m_camera.reset();
    m_sink.reset();
    m_session.reset();
    m_device = {};
    m_deviceGone = false;
    m_frame = {};
    m_imageCurrent = false;
    emit frameChanged();
}

void QtCameraBackend::onVideoInputsChanged()
{
    if (m_closing)
        return;
    if (m_releasing) { // after the recorder is let go
        QTimer::singleShot(kStartStepMs, this, &QtCameraBackend::onVideoInputsChanged);
        return;
    }
    if (!m_device.isNull() && !QMediaDevices::videoInputs().contains(m_device)) {
        // The camera in use went; a take under way ends first.
        m_deviceGone = true;
        if (!m_movie)
            dropCamera();
    }
    if (!m_camera && !m_movie && m_clients > 0)
        makeCamera();
    emit camerasChanged();
}

void QtCameraBackend::startCamera()
{
    if (++m_clients > 1)
        return;
    if (!m_camera)
        makeCamera();
    else
        startWithMicrophone();
}

// The microphone runs with the camera, so that a take need not wait for the
// sound server (the better part of a second) before its first frames.
void QtCameraBackend::startWithMicrophone()
{
    reshapeStoppedCapture([&] {
        m_camera->start();
        useMicrophone();
    });
}

void QtCameraBackend::stopCamera()
{
    m_clients = std::max(m_clients - 1, 0);
    if (m_clients == 0 && m_camera && !m_movie)
        stopUnused();
}

void QtCameraBackend::stopUnused()
{
    dropMicrophone();
    m_camera->stop();
    m_frame = {};
    m_imageCurrent = false;
}

void QtCameraBackend::startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended)
{
    if (m_movie || !m_camera) {
        // One take at a time on the one camera; another window's start fails.
        QTimer::singleShot(0, this, [started = std::move(started)] { started(CameraModel::cannotRecordText()); });
        return;
    }
    m_movie = std::make_unique<Movie>();
    m_movie->file = file;
    m_movie->quality = quality;
    m_movie->started = std::move(started);
    m_movie->ended = std::move(ended);
    m_startDeadline->start(kStartMs);
    m_startStep->start();
    QTimer::singleShot(0, this, &QtCameraBackend::advanceStart);
}

// The steps of a start, each waited for: the encoder trial, the camera (it may
// still be opening), the recorder, and the movie's first frames on disk.
void QtCameraBackend::advanceStart()
{
    if (!m_movie || !m_movie->started) {
        m_startStep->stop();
        return;
    }
    if (!encoderTrialDone())
        return;
    if (const QStringList missing = missingEncoders(); !missing.isEmpty()) {
        failStart(missingEncodersText(missing));
        return;
    }
    if (!m_movie->recordAsked) {
        if (m_camera->error() != QCamera::NoError) {
            failStart(CameraModel::noCameraText());
            return;
        }
        if (!m_camera->isActive())
            return; // still opening
        // The take films in its quality's format, the nearest the camera has.
        const QCameraFormat format = formatAt(takeFormat(formats(), m_movie->quality));
        if (restartIn(format)) {
            m_movie->restarted = true;
            m_movie->picturesBefore = m_pictures;
            return;
        }
        // The recorder takes the format of the pictures under way: once
        // started again, the camera must have sent one in the take's format.
        if (m_movie->restarted
            && (m_pictures == m_movie->picturesBefore || !m_frame.isValid()
                || (!format.isNull() && m_frame.size() != format.resolution())))
            return;
        useMicrophone();
        // The muxer would hold every picture for a sound that does not come:
        // without sound by the start's deadline, the take does not start.
        if (m_audio && (microphoneSilent() || m_microphoneSince.elapsed() < kMicrophoneSettleMs))
            return;
        // The last movie is whole on disk, but Qt 6.4 may tell its recorder
        // so seconds later: that wait does not count against the start.
        if (m_recorder->recorderState() != QMediaRecorder::StoppedState) {
            if (!m_movie->recorderWait.isValid())
                m_movie->recorderWait.start();
            if (m_movie->recorderWait.elapsed() < kRecorderCloseMs)
                m_startDeadline->start(kStartMs);
            return;
        }
        record();
        return;
    }
    if (m_recorder->recorderState() != QMediaRecorder::RecordingState || m_recorder->duration() <= 0
        || QFileInfo(moviePath()).size() <= 0)
        return;
    m_startStep->stop();
    m_startDeadline->stop();
    if (m_audio)
        m_soundWatch->start();
    auto started = std::move(m_movie->started);
    m_movie->started = nullptr;
    started(std::nullopt);
}

void QtCameraBackend::useMicrophone()
{
    const QAudioDevice microphone = QMediaDevices::defaultAudioInput();
    if (microphone.isNull()) {
        dropMicrophone();
    } else if (!m_audio || m_audio->device() != microphone) {
        watchSound();
        m_microphoneSince.start();
        auto audio = std::make_unique<QAudioInput>(microphone);
        reshapeStoppedCapture([&] { m_session->setAudioInput(audio.get()); });
        m_audio = std::move(audio);
    }
}

void QtCameraBackend::dropMicrophone()
{
    if (m_session && m_audio)
        reshapeStoppedCapture([&] { m_session->setAudioInput(nullptr); });
    m_audio.reset();
}

void QtCameraBackend::record()
{
    m_movie->recordAsked = true;
    m_recorder->setMediaFormat(takeMediaFormat());
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    const QCameraFormat format = m_camera->cameraFormat();
    if (!format.isNull()) {
        m_recorder->setVideoResolution(format.resolution());
        m_recorder->setVideoFrameRate(format.maxFrameRate());
    }
    m_recorder->setOutputLocation(QUrl::fromLocalFile(m_movie->file));
    watchMovie(m_movie->file);
    startRecorderHeld([&] { m_recorder->record(); });
}

void QtCameraBackend::failStart(const QString& reason)
{
    if (!m_movie || !m_movie->started)
        return;
    m_startStep->stop();
    m_startDeadline->stop();
    auto started = std::move(m_movie->started);
    const QString file = moviePath();
    const bool stopRecorder = m_movie->recordAsked && !m_movie->recorderError
        && m_recorder->recorderState() != QMediaRecorder::StoppedState;
    m_movie.reset();
    // A recorder that failed is never stopped: its pipeline may not answer.
    // One that wrote nothing is stopped once its tracks are ended.
    if (stopRecorder) {
        endMovieTracks();
        m_recorder->stop();
    }
    QFile::remove(file); // what a failed start wrote is no take
    afterMovie();
    started(reason);
}

// Ends the running movie: the recorder closes it, unless it failed or lost
// its camera, in which case what it wrote is looked at as it is.
void QtCameraBackend::endMovie(std::optional<QString> problem)
{
    if (!m_movie || m_movie->ending)
        return;
    m_movie->ending = true;
    m_movie->reason = std::move(problem);
    if (m_recorder->recorderState() == QMediaRecorder::StoppedState) {
        finishMovie(moviePath());
        return;
    }
    if (m_movie->recorderError && cameraStill()) {
        // The recorder itself failed while the camera still streams into it:
        // a stop could wait on it for ever, so what it wrote is looked at as it is.
        finishMovie(moviePath());
        return;
    }
    // Without pictures coming in (the camera lost), the stop only closes the movie.
    m_stopDeadline->start(kStopMs);
    endMovieTracks();
    m_recorder->stop();
    m_endStep->start();
}

void QtCameraBackend::finishMovie(const QString& file)
{
    m_stopDeadline->stop();
    m_endStep->stop();
    m_soundWatch->stop();
    if (!m_movie || !m_movie->ended)
        return;
    auto ended = std::move(m_movie->ended);
    m_movie->ended = nullptr;
    m_movie->cameraLost = m_movie->cameraLost || m_deviceGone;
    std::optional<QString> problem;
    if (m_movie->cameraLost)
        problem = cameraLostText();
    else if (m_movie->recorderError == QMediaRecorder::OutOfSpaceError)
        problem = QStringLiteral("Le disque est plein");
    else if (m_movie->recorderError)
        problem = recorderFailedText();
    else
        problem = m_movie->reason;
    // A camera that went is made anew after the movie, for the preview.
    m_cameraLost = m_movie->cameraLost;
    // The movie is given only once it is known to play; the look runs aside.
    runAside<std::optional<QString>>(
        this, [file] { return finishedMovie(file); },
        [this, ended = std::move(ended), problem](std::optional<QString> movie) {
            if (m_closing)
                return;
            m_movie.reset();
            afterMovie();
            ended(std::move(movie), problem);
        });
}

// Back to the preview once no movie runs; a camera that went is let go and
// the next one taken.
void QtCameraBackend::afterMovie()
{
    if (m_deviceGone || m_cameraLost) {
        m_cameraLost = false;
        dropCamera();
        onVideoInputsChanged();
        return;
    }
    if (!m_camera)
        return;
    if (m_clients == 0) {
        stopUnused();
        useFormat(formatAt(previewFormat(formats())));
    } else {
        restartIn(formatAt(previewFormat(formats())));
    }
}

void QtCameraBackend::onRecorderState()
{
    // The recorder may still close the last movie while the next one starts.
    if (!m_movie || !m_movie->recordAsked)
        return;
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        return;
    if (m_movie->ending) {
        finishMovie(moviePath());
    } else if (m_movie->started) {
        failStart(noPictureText());
    } else {
        recorderGaveUp(); // the recorder stopped by itself
    }
}

// The recorder failed or stopped by itself during a take: a moment later it
// is known whether the camera still streams, which tells why.
void QtCameraBackend::recorderGaveUp()
{
    if (!m_movie || m_movie->givingUp)
        return;
    m_movie->givingUp = true;
    QTimer::singleShot(kStillStreamingMs, this, [this] {
        if (!m_movie || m_movie->started)
            return;
        if (!cameraStill())
            m_movie->cameraLost = true;
        endMovie(recorderFailedText());
    });
}

void QtCameraBackend::onRecorderError()
{
    if (!m_movie || !m_movie->recordAsked || m_movie->recorderError)
        return;
    m_movie->recorderError = m_recorder->error();
    if (m_movie->started) {
        failStart(m_camera->isActive() ? recorderFailedText() : CameraModel::noCameraText());
        return;
    }
    recorderGaveUp();
}

bool QtCameraBackend::cameraStill() const
{
    return m_camera && m_camera->isActive() && m_camera->error() == QCamera::NoError && m_lastFrame.isValid()
        && m_lastFrame.elapsed() < kStillStreamingMs;
}

void QtCameraBackend::onCameraLost()
{
    if (!m_movie)
        return;
    m_movie->cameraLost = true;
    if (m_movie->started)
        failStart(CameraModel::noCameraText());
    else
        endMovie(cameraLostText());
}

void QtCameraBackend::stopMovie()
{
    if (m_movie && !m_movie->started)
        endMovie(std::nullopt);
}

QImage QtCameraBackend::latestFrame() const
{
    if (!m_imageCurrent) {
        m_image = m_frame.isValid() ? m_frame.toImage() : QImage();
        m_imageCurrent = true;
    }
    return m_image;
}

} // namespace lisorel
