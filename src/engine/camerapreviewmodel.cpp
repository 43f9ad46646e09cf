/*
 * Holds the observable state behind every camera model and emits a signal only for a value that
 * changed, then implements the model that has no camera. That model merely counts its holds and
 * answers each request at once, inside the call.
 */
#include "engine/camerapreviewmodel.h"

#include "base/observable.h"

namespace lisorel {

void CameraPreviewModel::setState(State state)
{
    if (assignChanged(m_state, state))
        emit stateChanged();
}

void CameraPreviewModel::setRecording(bool recording, std::optional<QDateTime> start,
                                      std::optional<QString> resolution)
{
    // All three values are stored before the first signal, so a slot on any of them reads the new
    // state of the others.
    const bool resolutionChanged = assignChanged(m_recordingResolution, std::move(resolution));
    const bool startChanged = assignChanged(m_recordingStart, std::move(start));
    const bool recordingChanged = assignChanged(m_isRecording, recording);
    if (resolutionChanged)
        emit recordingResolutionChanged();
    if (startChanged)
        emit recordingStartChanged();
    if (recordingChanged)
        emit isRecordingChanged();
}

void CameraPreviewModel::setPreparedHold(bool held)
{
    if (assignChanged(m_preparedHold, held))
        emit preparedHoldChanged();
}

void CameraPreviewModel::releasePreparedHold()
{
    if (!m_preparedHold)
        return;
    // The flag goes first: a nested call made during release() finds no hold and cannot release
    // the camera twice.
    setPreparedHold(false);
    release();
}

namespace {
const QString kNoCamera = QStringLiteral("Aucune caméra détectée");
}

NoCameraPreviewModel::NoCameraPreviewModel(QObject* parent) : CameraPreviewModel(parent)
{
    setState(State::Unavailable);
}

void NoCameraPreviewModel::acquire() { ++m_users; }

void NoCameraPreviewModel::release()
{
    if (m_users > 0)
        --m_users;
}

void NoCameraPreviewModel::prepare(ErrorCallback done)
{
    // A failed preparation leaves no hold, so a later releasePreparedHold() does nothing.
    setPreparedHold(false);
    if (done)
        done(kNoCamera);
}

void NoCameraPreviewModel::startRecording(RecordingQuality, ErrorCallback done)
{
    if (done)
        done(kNoCamera);
}

void NoCameraPreviewModel::stopRecording(StopCallback done)
{
    setRecording(false, std::nullopt, std::nullopt);
    if (done)
        done(std::nullopt);
}

} // namespace lisorel
