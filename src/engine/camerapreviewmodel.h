#pragma once

#include "engine/enginetypes.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace lisorel {

// The camera as the reading engine sees it: counted holds, an optional hold
// for a coming shared take, and movie recording. Observable on the main
// thread; the capture work runs elsewhere and its results come back through
// the callbacks, on the main thread.
class CameraPreviewModel : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Ready, Denied, Unavailable };

    // none on success, else a French message for the user.
    using ErrorCallback = std::function<void(std::optional<QString> error)>;
    // The temporary movie file when the recording finished, else none.
    using StopCallback = std::function<void(std::optional<QString> file)>;

    explicit CameraPreviewModel(QObject* parent = nullptr) : QObject(parent) {}
    ~CameraPreviewModel() override = default;

    State state() const { return m_state; }
    bool isRecording() const { return m_isRecording; }
    std::optional<QDateTime> recordingStart() const { return m_recordingStart; }
    std::optional<QString> recordingResolution() const { return m_recordingResolution; }
    bool preparedHold() const { return m_preparedHold; }
    int users() const { return m_users; }
    // Whether the system has a camera at all, whatever the state of this model's holds.
    virtual bool hasCamera() const { return m_state != State::Unavailable; }

    // One more user of the camera; capture runs while there is at least one.
    virtual void acquire() = 0;
    // One user fewer (never below 0); at 0 the capture stops.
    virtual void release() = 0;
    // Gets the camera running and the microphone allowed, and keeps one hold for the take.
    virtual void prepare(ErrorCallback done) = 0;
    // Lets a prepared hold go, if there is one: the camera is released once.
    void releasePreparedHold();
    virtual void startRecording(RecordingQuality quality, ErrorCallback done) = 0;
    virtual void stopRecording(StopCallback done) = 0;

    // The latest picture of the running camera for a preview; null while none has come.
    virtual QImage previewFrame() const { return {}; }
    // The camera's tallest format, and the format a take of that quality records
    // with; none without a camera.
    virtual std::optional<QSize> cameraMaxResolution() const { return std::nullopt; }
    virtual std::optional<QSize> cameraResolution(RecordingQuality quality) const { return std::nullopt; }

signals:
    void stateChanged();
    void isRecordingChanged();
    void recordingStartChanged();
    void recordingResolutionChanged();
    void preparedHoldChanged();
    void previewFrameChanged();
    // The running take's movie ended without being asked (camera or microphone
    // lost, recorder error): `problem` tells the reader why. The take still
    // waits for its stop, which answers at once.
    void recordingEndedEarly(const QString& problem);

protected:
    void setState(State state);
    void setRecording(bool recording, std::optional<QDateTime> start, std::optional<QString> resolution);
    void setPreparedHold(bool held);
    int m_users = 0;

private:
    State m_state = State::Idle;
    bool m_isRecording = false;
    std::optional<QDateTime> m_recordingStart;
    std::optional<QString> m_recordingResolution;
    bool m_preparedHold = false;
};

// The model used while no capture device can be reached: every recording
// fails with "Aucune caméra détectée".
class NoCameraPreviewModel final : public CameraPreviewModel {
    Q_OBJECT
public:
    explicit NoCameraPreviewModel(QObject* parent = nullptr);
    void acquire() override;
    void release() override;
    void prepare(ErrorCallback done) override;
    void startRecording(RecordingQuality quality, ErrorCallback done) override;
    void stopRecording(StopCallback done) override;
};

} // namespace lisorel
