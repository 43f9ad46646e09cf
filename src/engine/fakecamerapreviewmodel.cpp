/*
 * Plays a camera without a device: it counts holds, is Ready while any remain and Idle at zero,
 * and answers through callbacks with preset results before each call returns.
 */
#include "engine/fakecamerapreviewmodel.h"

namespace lisorel {

FakeCameraPreviewModel::FakeCameraPreviewModel(QObject* parent) : CameraPreviewModel(parent) {}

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
    // A repeated prepare gives back the earlier hold first, so preparing never counts twice.
    if (preparedHold()) {
        setPreparedHold(false);
        release();
    }
    if (!prepareError) {
        acquire();
        setPreparedHold(true);
    }
    if (done)
        done(prepareError);
}

void FakeCameraPreviewModel::startRecording(RecordingQuality quality, ErrorCallback done)
{
    startedQualities.push_back(quality);
    if (preparedHold())
        setPreparedHold(false); // the take inherits the prepared hold
    else
        acquire();
    // A failed start gives back its hold, whether inherited or just acquired.
    if (startError) {
        release();
    } else {
        setRecording(true, now, resolution);
    }
    if (done)
        done(startError);
}

void FakeCameraPreviewModel::stopRecording(StopCallback done)
{
    ++stopCount;
    // Read before the flag is cleared: a stop without a recording releases nothing and reports no
    // file.
    const bool wasRecording = isRecording();
    setRecording(false, std::nullopt, std::nullopt);
    if (wasRecording)
        release();
    if (done)
        done(wasRecording ? stopFile : std::nullopt);
}

} // namespace lisorel
