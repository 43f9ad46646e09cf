/*
 * Counts the users of one window's camera and films takes on a backend shared with other windows.
 * The first acquire leads through the access question to a running preview, and the last release
 * stops it. A prepare and a start each need one user and pass through whenReady, which settles the
 * microphone, then waits for the state to leave Idle. m_take holds the take from the start of its
 * movie until finishStop or a failed start drops it, and the backend's callbacks compare their
 * take with it before acting. Even a movie that ended by itself needs a stopRecording, because
 * finishStop gives the take's user back.
 */
#include "recording/cameramodel.h"

#include "base/paths.h"
#include "recording/takerecovery.h"

#include <QStandardPaths>
#include <QUuid>

namespace lisorel {

// The take being filmed, from the start that made its movie until its stop.
struct CameraModel::Take {
    // Decides how the movie's end is read: after a stop it completes that stop, without one it
    // counts as an early end.
    bool stopAsked = false;
    StopCallback stopDone;
    // The movie's end when it came before any stop (disk full, camera lost).
    std::optional<std::optional<QString>> endedEarly;
};

CameraModel::CameraModel(Services services, CameraBackend& backend, QObject* parent)
    : CameraPreviewModel(parent), m_services(services), m_backend(backend)
{
    // The backend serves other windows too, so its frames are passed on only while this model has
    // the camera started.
    connect(&m_backend, &CameraBackend::frameChanged, this, [this] {
        if (m_cameraRunning)
            emit previewFrameChanged();
    });
    connect(&m_backend, &CameraBackend::camerasChanged, this, &CameraModel::followCameras);
}

CameraModel::~CameraModel()
{
    // The camera is shared with the other windows: a take or a preview of ours
    // must not keep it busy once we are gone.
    if (m_take)
        m_backend.stopMovie();
    if (m_cameraRunning)
        m_backend.stopCamera();
}

QString CameraModel::microphoneDeniedText()
{
    return QStringLiteral("Micro refusé — à autoriser dans Paramètres > Confidentialité > Micro");
}

QString CameraModel::cameraDeniedText()
{
    return QStringLiteral("Caméra refusée — à autoriser dans Paramètres > Confidentialité > Caméra");
}

QString CameraModel::noCameraText() { return QStringLiteral("Aucune caméra détectée"); }

QString CameraModel::cannotRecordText() { return QStringLiteral("Impossible de préparer l'enregistrement"); }

QString CameraModel::temporaryMovieFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = cache + QStringLiteral("/Lisorel/prises");
    if (!ensurePrivateFolder(cache + QStringLiteral("/Lisorel")) || !ensurePrivateFolder(folder))
        return {};
    return folder;
}

void CameraModel::acquire()
{
    ++m_users;
    if (m_users == 1)
        requestCameraAccess();
}

void CameraModel::release()
{
    // Held at zero: with a count of -1, the next acquire would reach 0 instead of 1 and never ask
    // for the camera.
    m_users = std::max(m_users - 1, 0);
    if (m_users == 0)
        deactivate();
}

void CameraModel::requestCameraAccess()
{
    switch (m_backend.access(CameraBackend::Media::Video)) {
    case CameraBackend::Access::Granted:
        activate();
        return;
    case CameraBackend::Access::Denied:
        setState(State::Denied);
        return;
    case CameraBackend::Access::Undetermined:
        break;
    }
    QPointer<CameraModel> self(this);
    m_backend.requestAccess(CameraBackend::Media::Video, [self](bool granted) {
        // The last user may have left while the question was open; a late yes must not start the
        // camera for nobody.
        if (!self || self->m_users == 0)
            return;
        if (granted)
            self->activate();
        else
            self->setState(State::Denied);
    });
}

void CameraModel::activate()
{
    if (m_users <= 0)
        return;
    if (!m_backend.hasCamera()) {
        setState(State::Unavailable);
        return;
    }
    // Still true when a pulled-out camera comes back, since followCameras changes only the state
    // then; startCamera is thus called once for each stopCamera.
    if (!m_cameraRunning) {
        m_cameraRunning = true;
        m_backend.startCamera();
    }
    m_configured = true;
    setState(State::Ready);
}

// A camera plugged in or pulled out while the camera is in use: the state
// follows, and the backend restarts the preview on the camera that came.
void CameraModel::followCameras()
{
    if (m_users <= 0 || state() == State::Denied || state() == State::Idle)
        return;
    if (state() == State::Unavailable && m_backend.hasCamera())
        activate();
    else if (state() == State::Ready && !m_backend.hasCamera())
        setState(State::Unavailable);
}

void CameraModel::deactivate()
{
    if (m_cameraRunning) {
        // Cleared before the stop, so that a frame told during it is no longer passed on.
        m_cameraRunning = false;
        m_backend.stopCamera();
    }
    setState(State::Idle);
}

// Runs `next` in the call itself once the state is no longer Idle. Otherwise passes 0 to 39 each
// wait one waitStep and pass 40 goes on regardless, so 40 steps of 0.1 bound the wait at 4.0.
void CameraModel::waitForCamera(int pass, std::function<void()> next)
{
    if (state() != State::Idle || pass >= waitPasses) {
        next();
        return;
    }
    // A key of its own for each wait: two waiting together must not replace each other's timer.
    const int id = m_nextWait++;
    m_waits[id] = m_services.scheduler.singleShot(waitStep, [this, id, pass, next = std::move(next)]() mutable {
        auto keep = std::move(next);
        m_waits.erase(id);
        waitForCamera(pass + 1, std::move(keep));
    });
}

// The microphone comes first, so its refusal is the one told when both are refused. `next` gets no
// error only in the Ready state.
void CameraModel::whenReady(std::function<void(std::optional<QString> error)> next)
{
    QPointer<CameraModel> self(this);
    auto afterMicrophone = [self, next](bool granted) {
        if (!self)
            return;
        if (!granted) {
            next(microphoneDeniedText());
            return;
        }
        self->waitForCamera(0, [self, next] {
            switch (self->state()) {
            case State::Ready: next(std::nullopt); return;
            case State::Denied: next(cameraDeniedText()); return;
            // Idle here means that the passes ran out before the camera's access was settled; it
            // is told like a missing camera.
            case State::Idle:
            case State::Unavailable: next(noCameraText()); return;
            }
        });
    };
    switch (m_backend.access(CameraBackend::Media::Audio)) {
    case CameraBackend::Access::Granted: afterMicrophone(true); return;
    case CameraBackend::Access::Denied: afterMicrophone(false); return;
    case CameraBackend::Access::Undetermined: m_backend.requestAccess(CameraBackend::Media::Audio, afterMicrophone); return;
    }
}

void CameraModel::prepare(ErrorCallback done)
{
    if (isRecording()) {
        if (done)
            done(std::nullopt);
        return;
    }
    // A repeated prepare adds no second user: the hold stands for exactly one.
    if (!preparedHold()) {
        acquire();
        setPreparedHold(true);
    }
    whenReady([this, done](std::optional<QString> error) {
        // A start may have taken the hold over during the wait. The user then belongs to the take,
        // and releasing it here would stop the camera under it.
        if (error && preparedHold()) {
            setPreparedHold(false);
            release();
        }
        if (done)
            done(error);
    });
}

// Takes one user, either the prepare's or a new one, and each failure on the way gives it back.
// isRecording() turns true only when the backend confirms the start, not when this returns.
void CameraModel::startRecording(RecordingQuality quality, ErrorCallback done)
{
    if (isRecording()) {
        if (done)
            done(std::nullopt);
        return;
    }
    if (preparedHold())
        setPreparedHold(false); // the take keeps the prepare's user
    else
        acquire();
    whenReady([this, quality, done](std::optional<QString> error) {
        if (error) {
            release();
            if (done)
                done(error);
            return;
        }
        const QString folder = temporaryMovieFolder();
        if (folder.isEmpty()) {
            release();
            if (done)
                done(cannotRecordText());
            return;
        }
        // The UUID gives each take a file name of its own, so a new movie does not write over an
        // earlier one.
        const QString file = folder + QStringLiteral("/lisorel-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov");
        holdTakeMovie(file); // another copy's recovery leaves it alone
        // Set before startMovie, because both callbacks recognise their take by comparing it with
        // m_take, even if one is called at once.
        m_take = std::make_unique<Take>();
        Take* take = m_take.get();
        QPointer<CameraModel> self(this);
        m_backend.startMovie(
            file, quality,
            [self, take, done](std::optional<QString> error) {
                // The captured pointer is compared before any use: once m_take has moved on, the
                // answer belongs to a finished take.
                if (!self || self->m_take.get() != take)
                    return;
                if (error) {
                    self->m_take.reset();
                    self->release();
                } else {
                    auto resolution = self->recordingResolution();
                    // The size the camera really delivers wins; the resolution known before is
                    // kept only when the backend has none to give.
                    if (const auto size = self->m_backend.activeResolution())
                        resolution = resolutionText(*size);
                    self->setRecording(true, self->m_services.clock.now(), resolution);
                }
                if (done)
                    done(error);
            },
            [self, take](std::optional<QString> file, std::optional<QString> problem) {
                if (!self || self->m_take.get() != take)
                    return;
                if (take->stopAsked) {
                    self->finishStop(std::move(file));
                    return;
                }
                // The take is over: kept for the stop its reader is now asked for.
                take->endedEarly = std::move(file);
                // The end is stored before this signal, so a listener may call stopRecording
                // straight from it. isRecording() stays true until that stop.
                emit self->recordingEndedEarly(problem.value_or(cannotRecordText()));
            });
    });
}

void CameraModel::stopRecording(StopCallback done)
{
    // A second stop is answered at once without a file; the first one keeps its callback and gets
    // the movie.
    if (!isRecording() || !m_take || m_take->stopAsked) {
        if (done)
            done(std::nullopt);
        return;
    }
    m_take->stopAsked = true;
    m_take->stopDone = std::move(done);
    // The outer optional says that the movie ended, the inner one whether it left a file. An end
    // without a file still counts here, and the stop is answered without asking the backend again.
    if (m_take->endedEarly) {
        finishStop(*m_take->endedEarly);
        return;
    }
    m_backend.stopMovie();
}

void CameraModel::finishStop(std::optional<QString> file)
{
    // Moved out first, since the reset destroys the take that owns it. It is called last, when the
    // recording state and the user are already given back, so it may start another take.
    StopCallback done = std::move(m_take->stopDone);
    m_take.reset();
    setRecording(false, std::nullopt, recordingResolution());
    release();
    if (done)
        done(std::move(file));
}

QImage CameraModel::previewFrame() const
{
    // A null image while our camera is off, even if the shared backend has a frame for another
    // window.
    return m_cameraRunning ? m_backend.latestFrame() : QImage();
}

bool CameraModel::hasCamera() const { return m_backend.hasCamera(); }

std::optional<QSize> CameraModel::cameraMaxResolution() const { return tallestResolution(m_backend.formats()); }

std::optional<QSize> CameraModel::cameraResolution(RecordingQuality quality) const
{
    // Fetched once, because the index from takeFormat is valid only for the very list it was
    // given.
    const auto formats = m_backend.formats();
    const auto chosen = takeFormat(formats, quality);
    if (!chosen)
        return std::nullopt;
    return formats[*chosen].size;
}

} // namespace lisorel
