#pragma once

#include "engine/enginetypes.h"
#include "recording/cameraformat.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lisorel {

// What the camera models of every reading window share: the one camera and
// microphone of the computer, which film one take at a time. Lives on the main
// thread; every answer comes back there, never from inside the call that asked.
class CameraBackend : public QObject {
    Q_OBJECT
public:
    enum class Media { Video, Audio };
    enum class Access { Granted, Undetermined, Denied };

    using AccessAnswer = std::function<void(bool granted)>;
    // none when the movie records, else the French text for the user.
    using StartAnswer = std::function<void(std::optional<QString> error)>;
    // The finished movie when it plays, else none; `problem`, when the movie
    // ended without being asked (camera or microphone lost, recorder error),
    // the French text that tells the reader why.
    using MovieEnd = std::function<void(std::optional<QString> file, std::optional<QString> problem)>;

    explicit CameraBackend(QObject* parent = nullptr) : QObject(parent) {}
    ~CameraBackend() override = default;

    virtual Access access(Media media) const = 0;
    // Asks the user once; `answer` is called later.
    virtual void requestAccess(Media media, AccessAnswer answer) = 0;

    // A camera to film with: the one in use, else the default video input.
    virtual bool hasCamera() const = 0;
    // That camera's formats, in the device's order; read anew on every call.
    virtual std::vector<CameraFormat> formats() const = 0;
    // Size of the format the camera in use delivers now; none before its first start.
    virtual std::optional<QSize> activeResolution() const = 0;

    // One more client of the running camera; the first chooses the camera (once
    // in the backend's life) and starts it with the preview format.
    virtual void startCamera() = 0;
    // One client fewer; the camera stops with the last.
    virtual void stopCamera() = 0;

    // Films the running camera into `file` with the format of `quality`.
    // `started` answers once, when the movie really grows or with the reason it
    // cannot (a camera still opening is waited for). After a start without
    // error, `ended` is called once, when the movie ends, asked or not (disk
    // full, camera lost); the camera then returns to the preview format.
    virtual void startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended) = 0;
    // Ends the running movie; its `ended` answers.
    virtual void stopMovie() = 0;

    // The latest picture of the running camera; null while none has come.
    virtual QImage latestFrame() const = 0;

signals:
    void frameChanged();
    // The computer's cameras changed (one plugged in or pulled out).
    void camerasChanged();
};

} // namespace lisorel
