#pragma once

#include "recording/camerabackend.h"

#include <QCameraDevice>
#include <QStringList>
#include <QVideoFrame>

#include <memory>

class QAudioInput;
class QCamera;
class QMediaCaptureSession;
class QMediaRecorder;
class QTimer;
class QVideoSink;

namespace lisorel {

// The computer's camera and microphone through Qt Multimedia, one per process
// and shared by every reading window (a V4L2 camera usually streams to one
// client only). The camera is the default video input at the first start; takes
// are QuickTime movies with H.264 video and AAC sound (video only without a
// microphone). Qt 6.4 has no permission API, so access counts as granted.
class QtCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    // What Qt does not offer of the QuickTime container, H.264 and AAC for
    // encoding ("mov", "h264", "aac"); empty when takes can be filmed.
    static QStringList missingEncoders();
    // The movie the recorder left at `path` when it holds something; an empty
    // file is no take and is deleted.
    static std::optional<QString> finishedMovie(const QString& path);

    Access access(Media media) const override { return Access::Granted; }
    void requestAccess(Media media, AccessAnswer answer) override;
    bool hasCamera() const override;
    std::vector<CameraFormat> formats() const override;
    std::optional<QSize> activeResolution() const override;
    void startCamera() override;
    void stopCamera() override;
    void startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended) override;
    void stopMovie() override;
    QImage latestFrame() const override;

private:
    struct Movie;

    QCameraDevice device() const;
    void useFormat(const std::optional<std::size_t>& index);
    void record();
    void failStart();
    void onRecorderState();
    void onRecorderError();

    QCameraDevice m_device; // chosen at the first start, kept
    int m_clients = 0;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QAudioInput> m_audio;
    std::unique_ptr<QMediaRecorder> m_recorder;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<Movie> m_movie;
    QTimer* m_cameraWait = nullptr;

    QVideoFrame m_frame;
    mutable QImage m_image;
    mutable bool m_imageCurrent = false;
};

} // namespace lisorel
