/*
 * Models a camera's user count and recording state without a device. Preparing, starting and
 * stopping note the request at once, then hand their effect and callback to reply(), which runs
 * them immediately or queues them for answer().
 */
#include "support/fakecamerapreviewmodel.h"

namespace lisorel {

FakeCameraPreviewModel::FakeCameraPreviewModel(QObject* parent) : CameraPreviewModel(parent) {}

void FakeCameraPreviewModel::reply(std::function<void()> work)
{
    if (deferAnswers)
        m_pending.push_back(std::move(work));
    else
        work();
}

int FakeCameraPreviewModel::answer()
{
    // Emptied first, so work queued by an answer waits for the next answer().
    std::vector<std::function<void()>> pending = std::move(m_pending);
    m_pending.clear();
    const int count = int(pending.size());
    for (const auto& work : pending)
        work();
    // The answers may hold the last reference to this camera: nothing of it is used from here.
    return count;
}

void FakeCameraPreviewModel::acquire()
{
    ++m_users;
    setState(State::Ready);
}

void FakeCameraPreviewModel::release()
{
    if (m_users > 0)
        --m_users;
    if (m_users == 0)
        setState(State::Idle);
}

void FakeCameraPreviewModel::prepare(ErrorCallback done)
{
    ++prepareCount;
    // The error is copied at the call, so changing prepareError later does not alter a kept
    // answer.
    reply([this, done, error = prepareError] {
        // Giving back the earlier hold first keeps a repeated prepare at one user, not two.
        if (preparedHold()) {
            setPreparedHold(false);
            release();
        }
        if (!error) {
            acquire();
            setPreparedHold(true);
        }
        if (done)
            done(error);
    });
}

void FakeCameraPreviewModel::startRecording(RecordingQuality quality, ErrorCallback done)
{
    startedQualities.push_back(quality);
    reply([this, done, error = startError] {
        if (preparedHold())
            setPreparedHold(false); // the take inherits the prepared hold
        else
            acquire();
        // A failed start also gives up an inherited hold: one prepared user goes to 0, then Idle.
        if (error)
            release();
        else
            setRecording(true, now, resolution);
        if (done)
            done(error);
    });
}

void FakeCameraPreviewModel::stopRecording(StopCallback done)
{
    ++stopCount;
    reply([this, done, file = stopFile] {
        // Read before the reset, since only a running take has a user to release.
        const bool wasRecording = isRecording();
        setRecording(false, std::nullopt, std::nullopt);
        if (wasRecording)
            release();
        if (done)
            done(wasRecording ? file : std::nullopt);
    });
}

} // namespace lisorel
