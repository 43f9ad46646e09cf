// Takes: the camera started and stopped around the reading, the reading track,
// the save of the movie, and the shared take's preparation and countdown.
#include "engine/prompterengine.h"

#include "engine/camerapreviewmodel.h"
#include "engine/savedestination.h"
#include "engine/takenaming.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace lisorel {

namespace {

const QString kWarning = QStringLiteral("⚠︎ ");
constexpr double kTrackInterval = 1.0;
constexpr int kMaxCountdown = 10;

} // namespace

// A start or preparation of the camera under way; cancelled when the engine
// stops or goes before the camera answers, or when a newer preparation takes
// its place.
struct PrompterEngine::Attempt {
    bool cancelled = false;
};

// The end of a take, from the camera's stop to the saved movie. It holds the
// camera, the dialogs and everything the finished take needs, so that it
// completes even when the reading screen and its engine go meanwhile; the
// engine hears of the result only while it is there. The take stays open
// until then; kept, it ends without questions.
class PrompterEngine::TakeFinish final : public std::enable_shared_from_this<TakeFinish> {
public:
    TakeFinish(Services services, std::shared_ptr<CameraPreviewModel> camera, std::shared_ptr<OpenTakes::Take> open)
        : m_services(services), m_camera(std::move(camera)), m_open(std::move(open))
    {
    }

    QPointer<PrompterEngine> engine;
    std::shared_ptr<SaveDialogs> dialogs;
    std::function<void(const FinishedTake&)> keepOrphan;
    PendingTake take;
    double duration = 0;
    QString text;
    ReadingTrack track;
    std::optional<QString> temoinURL;
    std::optional<QString> problem; // why the movie ended by itself

    void run()
    {
        auto self = shared_from_this();
        m_open->whenKept([weak = std::weak_ptr<TakeFinish>(self)] {
            if (auto finish = weak.lock())
                finish->keep();
        });
        m_camera->stopRecording([self](std::optional<QString> file) { self->stopped(std::move(file)); });
    }

private:
    // No more questions: a dialogue being shown closes unanswered.
    void keep()
    {
        m_kept = true;
        if (m_asking && dialogs)
            dialogs->callOff();
    }

    void stopped(std::optional<QString> file)
    {
        if (engine) {
            engine->m_trackSampling.cancel();
            track = engine->m_recordingTrack;
            emit engine->recordingChanged(false);
        }
        if (!file) {
            if (engine) {
                engine->showToast(kWarning
                                  + (problem ? *problem + QStringLiteral(" — la prise n'a pas pu être gardée")
                                             : QStringLiteral("L'enregistrement a échoué")));
                engine->setRecordingStopping(false);
            }
            m_open.reset();
            return;
        }
        if (engine) {
            engine->setPendingTake(std::nullopt);
            if (problem)
                engine->showToast(kWarning + *problem + QStringLiteral(" — la prise est gardée jusque-là"));
        }
        // The dialogue is modal: it runs at the next turn of the main queue,
        // never inside the key press or the close that stopped the take.
        auto self = shared_from_this();
        m_step = m_services.scheduler.singleShot(0, [self, movie = *file] { self->save(movie); });
    }

    void save(const QString& movie)
    {
        const QString name = recordingBaseName(take.title, take.person, take.date, take.take);
        std::optional<QString> destination;
        if (m_kept || !dialogs) {
            destination = keepMovie(movie, name);
        } else {
            m_asking = true;
            destination = askSaveDestination(*dialogs, movie, name);
            m_asking = false;
        }
        std::optional<FinishedTake> finished;
        if (destination) {
            finished.emplace();
            finished->id = QUuid::createUuid();
            finished->title = take.title;
            finished->person = take.person;
            finished->take = take.take;
            finished->date = take.date;
            finished->duration = duration;
            finished->file = *destination;
            finished->bytes = QFileInfo(*destination).size();
            finished->others = take.others;
            finished->temoinURL = temoinURL;
            finished->text = text;
            finished->track = track;
        }
        if (engine) {
            if (!finished) {
                engine->showToast(QStringLiteral("Enregistrement abandonné"));
            } else {
                engine->showToast(*destination == movie
                                      ? movieLeftInTakesFolderText(movie)
                                      : QStringLiteral("✓ Enregistré : ") + QFileInfo(*destination).fileName());
                emit engine->takeFinished(*finished);
            }
            engine->setRecordingStopping(false);
        } else if (finished && keepOrphan) {
            keepOrphan(*finished);
        }
        // The take is over once it is where it stays and listed.
        m_open.reset();
        m_step.cancel(); // drops this task's hold on the finish
    }

    Services m_services;
    std::shared_ptr<CameraPreviewModel> m_camera;
    std::shared_ptr<OpenTakes::Take> m_open;
    Timer m_step;
    bool m_kept = false;
    bool m_asking = false;
};

void PrompterEngine::toggleRecording()
{
    if (m_recordingStopping)
        return;
    if (m_camera->isRecording()) {
        finishRecording();
        return;
    }
    if (m_recordingPending)
        return;
    setRecordingPending(true);
    showToast(QStringLiteral("Enregistrement : démarrage…"));
    const RecordingQuality quality = m_settings.recordingQuality();
    m_recordingStart = m_services.scheduler.singleShot(0, [this, quality] { startRecording(quality); });
}

void PrompterEngine::startRecording(RecordingQuality quality)
{
    const QString title = m_scriptTitle;
    const QString person = m_takeParticipants.person;
    const QDateTime date = m_services.clock.now();
    const int take = nextTakeNumber(title, date, false, m_services.defaults);

    auto attempt = std::make_shared<Attempt>();
    m_startAttempt = attempt;
    QPointer<PrompterEngine> self(this);
    // Kept while the camera starts, the start is called off.
    std::shared_ptr<OpenTakes::Take> open = m_openTakes->open();
    m_openTake = open;
    open->whenKept([self] {
        if (self)
            self->cancelPendingStart();
    });
    if (attempt->cancelled)
        return;
    std::shared_ptr<CameraPreviewModel> camera = m_camera;
    m_camera->startRecording(quality, [self, attempt, camera, open, title, person, date, take](
                                          std::optional<QString> error) {
        if (attempt->cancelled || !self) {
            // The screen stopped while the camera started: nobody reads for this
            // take, so the camera stops at once and its movie goes.
            // The stop holds the camera and the open take until it has answered.
            if (!error)
                camera->stopRecording([camera, open](std::optional<QString> file) {
                    if (file)
                        QFile::remove(*file);
                });
            return;
        }
        PrompterEngine& engine = *self;
        engine.m_startAttempt.reset();
        engine.setRecordingPending(false);
        if (error) {
            engine.showToast(kWarning + *error);
            return;
        }
        nextTakeNumber(title, date, true, engine.m_services.defaults);
        engine.setPendingTake(PendingTake{title, person, take, date, engine.m_takeParticipants.others});
        engine.setRecordingTrack({});
        engine.m_trackStart = engine.now();
        engine.sampleTrack();
        engine.m_trackSampling = engine.m_services.scheduler.repeating(kTrackInterval, [&engine] { engine.sampleTrack(); });
        emit engine.recordingChanged(true);
        engine.showToast(QStringLiteral("● Enregistrement ") + camera->recordingResolution().value_or(QString())
                         + QStringLiteral(" — R pour arrêter"));
        // Kept while filming, the take stops and its movie is kept.
        engine.m_take = open;
        open->whenKept([self] {
            if (self)
                self->finishRecording();
        });
    });
}

void PrompterEngine::sampleTrack()
{
    const int w = std::max(int(std::trunc(fractionalWord(m_offset))), 0);
    if (!m_recordingTrack.empty() && m_recordingTrack.back()[1] == w)
        return;
    const double t = std::round((now() - m_trackStart) * 10) / 10;
    ReadingTrack track = m_recordingTrack;
    track.push_back({t, double(w)});
    setRecordingTrack(track);
}

void PrompterEngine::finishRecording(bool report, std::optional<QString> problem)
{
    if (m_recordingStopping || !m_camera->isRecording())
        return;
    std::shared_ptr<OpenTakes::Take> open = m_take ? std::move(m_take) : m_openTakes->open();
    m_openTake = open;
    auto finish = std::make_shared<TakeFinish>(m_services, m_camera, std::move(open));
    if (report) {
        setRecordingStopping(true);
        finish->engine = this;
    }
    finish->dialogs = m_saveDialogs;
    finish->keepOrphan = m_keepOrphanTake;
    const QDateTime nowDate = m_services.clock.now();
    if (const std::optional<QDateTime> start = m_camera->recordingStart())
        finish->duration = std::max(start->msecsTo(nowDate) / 1000.0, 0.0);
    finish->take = m_pendingTake.value_or(PendingTake{m_scriptTitle, m_takeParticipants.person, 1, nowDate, {}});
    finish->text = m_sourceText;
    finish->track = m_recordingTrack;
    finish->temoinURL = m_takeParticipants.temoinURL;
    finish->problem = std::move(problem);
    finish->run();
}

void PrompterEngine::keepTake()
{
    if (const auto open = m_openTake.lock())
        open->keep();
}

void PrompterEngine::cancelPendingStart()
{
    m_recordingStart.cancel();
    if (m_startAttempt)
        m_startAttempt->cancelled = true;
    m_startAttempt.reset();
    setRecordingPending(false);
}

// --- Shared takes ------------------------------------------------------------------

void PrompterEngine::releasePreparedCamera()
{
    m_preparedHoldExpiry.cancel();
    if (m_prepareAttempt)
        m_prepareAttempt->cancelled = true;
    m_prepareAttempt.reset();
    m_camera->releasePreparedHold();
}

void PrompterEngine::prepareSharedRecording(std::function<void(std::optional<QString>)> done)
{
    setPreparing(true);
    setWithoutRecording(false);
    showToast(QStringLiteral(
        "⏺ Préparation de l'enregistrement : autorise la caméra et le micro si on te le demande"));
    // Only the newest preparation is answered: an older one still waiting for
    // the camera would tell the room "ready" for a request nobody waits on.
    if (m_prepareAttempt)
        m_prepareAttempt->cancelled = true;
    auto attempt = std::make_shared<Attempt>();
    m_prepareAttempt = attempt;
    QPointer<PrompterEngine> self(this);
    std::shared_ptr<CameraPreviewModel> camera = m_camera;
    m_camera->prepare([self, attempt, camera, done = std::move(done)](std::optional<QString> error) {
        if (attempt->cancelled || !self) {
            // The camera's hold stays for a newer preparation still waiting.
            if (!error && !(self && self->m_prepareAttempt))
                camera->releasePreparedHold();
            return;
        }
        self->m_prepareAttempt.reset();
        if (!error) {
            // Should the leader never start, the camera does not stay on.
            PrompterEngine* engine = self.data();
            engine->m_preparedHoldExpiry = engine->m_services.scheduler.singleShot(
                preparedHoldTimeout, [engine] {
                    if (engine->m_preparing)
                        engine->cancelPreparedRecording(QString());
                    else
                        engine->releasePreparedCamera();
                });
        }
        if (done)
            done(error);
    });
}

void PrompterEngine::prepareWithoutCamera()
{
    setPreparing(false);
    setWithoutRecording(true);
    showToast(QStringLiteral("Pas de caméra ici : tu participeras sans enregistrer (le témoin peut être filmé ici)"));
}

void PrompterEngine::cancelPreparedRecording(const QString& reason)
{
    setPreparing(false);
    releasePreparedCamera();
    showToast(reason.isEmpty() ? QStringLiteral("⏺ Enregistrement annulé")
                               : QStringLiteral("⏺ Enregistrement annulé — ") + reason);
}

void PrompterEngine::startCountdown(int seconds)
{
    setPreparing(false);
    m_countdown.cancel();
    m_countdownLeft = std::clamp(seconds, 1, kMaxCountdown);
    setCountdownValue(m_countdownLeft);
    // The start has come: the prepared camera waits out the countdown.
    if (m_preparedHoldExpiry.isActive())
        m_preparedHoldExpiry = m_services.scheduler.singleShot(preparedHoldTimeout, [this] { releasePreparedCamera(); });
    m_countdown = m_services.scheduler.repeating(1.0, [this] {
        if (m_countdownLeft > 1) {
            setCountdownValue(--m_countdownLeft);
            return;
        }
        m_countdown.cancel();
        setCountdownValue(std::nullopt);
        finishCountdown();
    });
}

void PrompterEngine::finishCountdown()
{
    if (m_withoutRecording) {
        setWithoutRecordingActive(true);
        showToast(QStringLiteral("Pas de caméra ici : tu participes sans enregistrer"));
        emit recordingChanged(true);
    } else if (!m_camera->isRecording()) {
        toggleRecording();
    }
}

void PrompterEngine::stopSharedRecording()
{
    // A preparation or a camera-less participation is all this computer has of the take.
    const bool partOnly = m_preparing || m_withoutRecordingActive;
    leaveSharedRecording();
    if (partOnly)
        return;
    if (m_camera->isRecording())
        toggleRecording();
    else if (m_recordingPending)
        // The countdown ended and the camera is still starting: the take is
        // called off before anything is filmed.
        cancelPendingStart();
}

void PrompterEngine::leaveSharedRecording()
{
    if (m_preparing) {
        cancelPreparedRecording(QString());
    } else if (m_withoutRecordingActive) {
        setWithoutRecordingActive(false);
        emit recordingChanged(false);
    } else if (m_countdown.isActive()) {
        m_countdown.cancel();
        setCountdownValue(std::nullopt);
        // A take stopped before it started leaves no camera held for it.
        releasePreparedCamera();
    }
}

} // namespace lisorel
