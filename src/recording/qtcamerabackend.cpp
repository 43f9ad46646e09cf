#include "recording/qtcamerabackend.h"

#include "recording/cameramodel.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

namespace lisorel {

namespace {

// How long a take waits for a camera that is still opening.
constexpr int kCameraOpenMs = 3000;

QMediaFormat takeMediaFormat()
{
    QMediaFormat format(QMediaFormat::QuickTime);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    return format;
}

} // namespace

struct QtCameraBackend::Movie {
    QString file;
    RecordingQuality quality;
    StartAnswer started; // empty once answered
    MovieEnd ended;
    bool recording = false;
};

QtCameraBackend::QtCameraBackend(QObject* parent) : CameraBackend(parent) {}

QtCameraBackend::~QtCameraBackend()
{
    if (m_recorder)
        m_recorder->disconnect(this);
    if (m_camera)
        m_camera->disconnect(this);
    if (m_sink)
        m_sink->disconnect(this); // its last, empty frame comes after m_frame is gone
    // A movie still under way stays for the next start to find, unless it is empty.
    if (m_movie)
        finishedMovie(m_movie->file);
}

std::optional<QString> QtCameraBackend::finishedMovie(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > 0)
        return info.absoluteFilePath();
    if (info.isFile())
        QFile::remove(path);
    return std::nullopt;
}

QStringList QtCameraBackend::missingEncoders()
{
    QStringList missing;
    QMediaFormat any;
    if (!any.supportedFileFormats(QMediaFormat::Encode).contains(QMediaFormat::QuickTime))
        missing << QStringLiteral("mov");
    QMediaFormat mov(QMediaFormat::QuickTime);
    if (!mov.supportedVideoCodecs(QMediaFormat::Encode).contains(QMediaFormat::VideoCodec::H264))
        missing << QStringLiteral("h264");
    if (!mov.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC))
        missing << QStringLiteral("aac");
    return missing;
}

void QtCameraBackend::requestAccess(Media, AccessAnswer answer)
{
    QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(true); });
}

QCameraDevice QtCameraBackend::device() const
{
    return m_device.isNull() ? QMediaDevices::defaultVideoInput() : m_device;
}

bool QtCameraBackend::hasCamera() const { return !device().isNull(); }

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

void QtCameraBackend::useFormat(const std::optional<std::size_t>& index)
{
    const auto all = m_device.videoFormats();
    if (m_camera && index && *index < std::size_t(all.size()) && m_camera->cameraFormat() != all[qsizetype(*index)])
        m_camera->setCameraFormat(all[qsizetype(*index)]);
}

void QtCameraBackend::startCamera()
{
    if (++m_clients > 1)
        return;
    if (!m_camera) {
        m_device = QMediaDevices::defaultVideoInput();
        if (m_device.isNull())
            return;
        m_session = std::make_unique<QMediaCaptureSession>();
        m_camera = std::make_unique<QCamera>(m_device);
        useFormat(previewFormat(formats()));
        m_recorder = std::make_unique<QMediaRecorder>();
        m_sink = std::make_unique<QVideoSink>();
        m_session->setCamera(m_camera.get());
        m_session->setRecorder(m_recorder.get());
        m_session->setVideoSink(m_sink.get());
        connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame;
            m_imageCurrent = false;
            emit frameChanged();
        });
        connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, this, &QtCameraBackend::onRecorderState);
        connect(m_recorder.get(), &QMediaRecorder::errorOccurred, this, &QtCameraBackend::onRecorderError);
        connect(m_camera.get(), &QCamera::activeChanged, this, [this](bool active) {
            if (active && m_movie && m_movie->started && m_cameraWait)
                record();
            else if (!active && m_movie && m_movie->recording)
                m_recorder->stop(); // the camera went away: end the movie with what it holds
        });
        connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
            if (error != QCamera::NoError && m_movie && m_movie->started)
                failStart();
        });
    }
    m_camera->start();
}

void QtCameraBackend::stopCamera()
{
    m_clients = std::max(m_clients - 1, 0);
    if (m_clients == 0 && m_camera && !m_movie) {
        m_camera->stop();
        m_frame = {};
        m_imageCurrent = false;
    }
}

void QtCameraBackend::startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended)
{
    if (m_movie || !m_camera || !missingEncoders().isEmpty()) {
        // One take at a time on the one camera; another window's start fails.
        QTimer::singleShot(0, this, [started = std::move(started)] { started(CameraModel::cannotRecordText()); });
        return;
    }
    m_movie = std::make_unique<Movie>(Movie{file, quality, std::move(started), std::move(ended)});
    useFormat(takeFormat(formats(), quality));
    if (m_camera->isActive()) {
        QTimer::singleShot(0, this, [this] {
            if (m_movie && m_movie->started && !m_movie->recording)
                record();
        });
        return;
    }
    m_cameraWait = new QTimer(this);
    m_cameraWait->setSingleShot(true);
    connect(m_cameraWait, &QTimer::timeout, this, &QtCameraBackend::failStart);
    m_cameraWait->start(kCameraOpenMs);
}

void QtCameraBackend::record()
{
    if (m_cameraWait) {
        m_cameraWait->deleteLater();
        m_cameraWait = nullptr;
    }
    if (m_camera->error() != QCamera::NoError) {
        failStart();
        return;
    }
    const QList<QAudioDevice> microphones = QMediaDevices::audioInputs();
    if (microphones.isEmpty()) {
        m_session->setAudioInput(nullptr);
        m_audio.reset();
    } else {
        m_audio = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
        m_session->setAudioInput(m_audio.get());
    }
    m_recorder->setMediaFormat(takeMediaFormat());
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    const QCameraFormat format = m_camera->cameraFormat();
    if (!format.isNull()) {
        m_recorder->setVideoResolution(format.resolution());
        m_recorder->setVideoFrameRate(format.maxFrameRate());
    }
    m_recorder->setOutputLocation(QUrl::fromLocalFile(m_movie->file));
    m_recorder->record();
}

void QtCameraBackend::failStart()
{
    if (!m_movie || !m_movie->started)
        return;
    if (m_cameraWait) {
        m_cameraWait->deleteLater();
        m_cameraWait = nullptr;
    }
    auto started = std::move(m_movie->started);
    const QString file = m_movie->file;
    const bool wasRecording = m_recorder->recorderState() != QMediaRecorder::StoppedState;
    m_movie.reset();
    if (wasRecording)
        m_recorder->stop();
    QFile::remove(file); // what a failed start wrote is no take
    useFormat(previewFormat(formats()));
    if (m_clients == 0)
        m_camera->stop();
    started(CameraModel::cannotRecordText());
}

void QtCameraBackend::onRecorderState()
{
    if (!m_movie)
        return;
    const auto state = m_recorder->recorderState();
    if (state == QMediaRecorder::RecordingState && m_movie->started) {
        m_movie->recording = true;
        auto started = std::move(m_movie->started);
        m_movie->started = nullptr;
        started(std::nullopt);
        return;
    }
    if (state != QMediaRecorder::StoppedState || !m_movie->recording)
        return;
    std::unique_ptr<Movie> movie = std::move(m_movie);
    QString path = m_recorder->actualLocation().toLocalFile();
    if (path.isEmpty())
        path = movie->file;
    const std::optional<QString> file = finishedMovie(path);
    useFormat(previewFormat(formats()));
    if (m_clients == 0)
        m_camera->stop();
    movie->ended(file);
}

void QtCameraBackend::onRecorderError()
{
    if (m_movie && m_movie->started)
        failStart();
    // While recording, the recorder stops by itself and its stopped state ends the movie.
}

void QtCameraBackend::stopMovie()
{
    if (m_movie && m_movie->recording)
        m_recorder->stop();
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
