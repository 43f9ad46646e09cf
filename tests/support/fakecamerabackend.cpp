/*
 * Requests and the running movie are parked with their callbacks until the test answers them. Each
 * answering method updates the stored state before it runs a callback, so a callback may read the
 * new state or ask for something else at once. Camera and frame changes set a public field, then
 * signal.
 */
#include "support/fakecamerabackend.h"

namespace lisorel {

FakeCameraBackend::FakeCameraBackend(QObject* parent) : CameraBackend(parent) {}

void FakeCameraBackend::answerAccess(Media media, bool granted)
{
    accessFor[media] = granted ? Access::Granted : Access::Denied;
    // Requests for the other media stay queued in their order: with video and audio pending,
    // answering video leaves audio.
    std::vector<AccessRequest> answered;
    std::vector<AccessRequest> kept;
    for (auto& request : accessRequests)
        (request.media == media ? answered : kept).push_back(std::move(request));
    accessRequests = std::move(kept);
    for (auto& request : answered)
        request.answer(granted);
}

void FakeCameraBackend::answerStart(std::optional<QString> error)
{
    if (!movie || !movie->started)
        return;
    // Clearing the stored callback makes a second answer do nothing, while ended stays for
    // endMovie().
    auto started = std::move(movie->started);
    movie->started = nullptr;
    if (error)
        movie.reset();
    started(error);
}

void FakeCameraBackend::endMovie(std::optional<QString> file, std::optional<QString> problem)
{
    if (!movie)
        return;
    auto ended = std::move(movie->ended);
    // Reset before the call, so a movie started inside ended is not wiped.
    movie.reset();
    ended(std::move(file), std::move(problem));
}

void FakeCameraBackend::plugCamera(bool present)
{
    camera = present;
    emit camerasChanged();
}

void FakeCameraBackend::showFrame(const QImage& image)
{
    frame = image;
    emit frameChanged();
}

void FakeCameraBackend::requestAccess(Media media, AccessAnswer answer)
{
    accessRequests.push_back({media, std::move(answer)});
}

void FakeCameraBackend::startCamera()
{
    ++clients;
    ++cameraStarts;
}

void FakeCameraBackend::stopCamera()
{
    --clients;
    ++cameraStops;
}

void FakeCameraBackend::startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended)
{
    movie = Movie{file, quality, std::move(started), std::move(ended)};
}

} // namespace lisorel
