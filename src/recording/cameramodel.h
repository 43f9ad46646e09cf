#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "engine/camerapreviewmodel.h"
#include "recording/camerabackend.h"

#include <QPointer>

#include <map>
#include <memory>

namespace lisorel {

// The camera of one reading window over the process's shared camera: counted
// users, the first of which asks for access and starts the camera, a hold
// taken early for a shared take, and the recording of one take into a
// temporary movie. Waits run on the injected scheduler.
class CameraModel final : public CameraPreviewModel {
    Q_OBJECT
public:
    CameraModel(Services services, CameraBackend& backend, QObject* parent = nullptr);
    ~CameraModel() override;

    // Failure texts given back by a start or a prepare.
    static QString microphoneDeniedText();
    static QString cameraDeniedText();
    static QString noCameraText();
    static QString cannotRecordText();

    // Passes of the camera wait and the sleep of each.
    static constexpr int waitPasses = 40;
    static constexpr double waitStep = 0.1;

    // Where takes are filmed before the user names them:
    // "$XDG_CACHE_HOME/Lisorel/prises" (0700), created when missing.
    static QString temporaryMovieFolder();

    // True once the first activation started the shared camera; never reset.
    bool configured() const { return m_configured; }

    void acquire() override;
    void release() override;
    bool hasCamera() const override;
    void prepare(ErrorCallback done) override;
    void startRecording(RecordingQuality quality, ErrorCallback done) override;
    void stopRecording(StopCallback done) override;

    QImage previewFrame() const override;
    std::optional<QSize> cameraMaxResolution() const override;
    std::optional<QSize> cameraResolution(RecordingQuality quality) const override;

private:
    struct Take;

    void requestCameraAccess();
    void activate();
    void deactivate();
    void followCameras();
    // Asks for the microphone, then waits for the camera to leave `Idle`.
    void whenReady(std::function<void(std::optional<QString> error)> next);
    void waitForCamera(int pass, std::function<void()> next);
    void finishStop(std::optional<QString> file);

    Services m_services;
    CameraBackend& m_backend;
    bool m_configured = false;
    bool m_cameraRunning = false;
    std::unique_ptr<Take> m_take;
    // Camera waits in progress (a start and a prepare may wait together).
    std::map<int, Timer> m_waits;
    int m_nextWait = 0;
};

} // namespace lisorel
