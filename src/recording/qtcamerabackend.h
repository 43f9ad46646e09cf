#pragma once

#include "recording/camerabackend.h"

#include <QCameraDevice>
#include <QCameraFormat>
#include <QElapsedTimer>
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
// client only). The camera is the default video input when the camera starts,
// kept while it is there and chosen anew when it goes and another comes; takes
// are QuickTime movies with H.264 video and AAC sound (video only without a
// microphone). Qt 6.4 has no permission API, so access counts as granted.
class QtCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    // Starts, once per process and off the main thread, the trial of the
    // encoders a take needs (raw frames and sound in, H.264 and AAC out), which
    // also keeps a broken encoder from being picked. The backend starts it
    // itself; the program may start it earlier.
    static void startEncoderTrial();
    // What cannot be encoded of a take ("mov", "h264", "aac"), as that trial
    // found; empty when takes can be filmed. Waits for the trial.
    static QStringList missingEncoders();
    // The reader's French text for what `missingEncoders` answered, naming the
    // Debian packages to install.
    static QString missingEncodersText(const QStringList& missing);
    // The movie the recorder left at `path` when it plays (it opens and has a
    // duration); anything else is no take and is deleted. Blocking: the
    // backend runs it off the main thread.
    static std::optional<QString> finishedMovie(const QString& path);

    // Texts of a take that ended by itself.
    static QString cameraLostText();
    static QString recorderFailedText();
    static QString noPictureText();
    static QString noSoundText();   // a take's start whose microphone gives nothing
    static QString soundLostText(); // a take whose microphone stopped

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
    void makeCamera();
    void dropCamera();
    void releaseRecorder();
    void stopUnused();
    void startWithMicrophone();
    // The default microphone into the session, else none.
    void useMicrophone();
    void dropMicrophone();
    void onVideoInputsChanged();
    // The format of the camera in use at `index` of `formats()`; null for none.
    QCameraFormat formatAt(const std::optional<std::size_t>& index) const;
    void useFormat(const QCameraFormat& format);
    // Gives the camera `format`, started again when it runs; false when it
    // already had it.
    bool restartIn(const QCameraFormat& format);
    void advanceStart();
    void record();
    void failStart(const QString& reason);
    void endMovie(std::optional<QString> problem);
    void finishMovie(const QString& file);
    QString moviePath() const;
    void afterMovie();
    void onRecorderState();
    void onRecorderError();
    void recorderGaveUp();
    void onCameraLost();
    // The camera still sends pictures (and so into the recorder).
    bool cameraStill() const;
    // The microphone in use gives no sound (none since it was set up, or
    // none for a while).
    bool microphoneSilent() const;

    QCameraDevice m_device; // the camera in use, kept while it is there
    bool m_deviceGone = false;
    bool m_cameraLost = false;
    bool m_closing = false;   // the backend is going
    bool m_releasing = false; // the recorder is being let go
    int m_clients = 0;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QAudioInput> m_audio;
    std::unique_ptr<QMediaRecorder> m_recorder;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<Movie> m_movie;
    QTimer* m_startStep = nullptr;
    QTimer* m_startDeadline = nullptr;
    QTimer* m_stopDeadline = nullptr;
    QTimer* m_endStep = nullptr;
    QTimer* m_soundWatch = nullptr;  // during a take with a microphone
    QElapsedTimer m_microphoneSince; // since the microphone in use was set up

    QElapsedTimer m_lastFrame; // since the latest picture
    quint64 m_pictures = 0;    // pictures received
    QVideoFrame m_frame;
    mutable QImage m_image;
    mutable bool m_imageCurrent = false;
};

} // namespace lisorel
