#pragma once

#include "recording/camerabackend.h"

#include <map>

namespace lisorel {

// A camera for tests: it answers only when the test says so, and counts what
// it was asked.
class FakeCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    explicit FakeCameraBackend(QObject* parent = nullptr);

    std::map<Media, Access> accessFor{{Media::Video, Access::Granted}, {Media::Audio, Access::Granted}};
    bool camera = true;
    std::vector<CameraFormat> cameraFormats;
    std::optional<QSize> resolution;
    QImage frame;

    int clients = 0;
    int cameraStarts = 0;
    int cameraStops = 0;
    int movieStops = 0;

    struct AccessRequest {
        Media media;
        AccessAnswer answer;
    };
    std::vector<AccessRequest> accessRequests;

    struct Movie {
        QString file;
        RecordingQuality quality;
        StartAnswer started;
        MovieEnd ended;
    };
    std::optional<Movie> movie;

    // Answers the pending requests for `media`; the access then stays as answered.
    void answerAccess(Media media, bool granted);
    // Answers the pending movie start; an error drops the movie.
    void answerStart(std::optional<QString> error = std::nullopt);
    // Ends the running movie (as asked, or on its own, then with the `problem` the reader is told).
    void endMovie(std::optional<QString> file, std::optional<QString> problem = std::nullopt);
    // As a camera plugged in (true) or pulled out (false).
    void plugCamera(bool present);
    void showFrame(const QImage& image);

    Access access(Media media) const override { return accessFor.at(media); }
    void requestAccess(Media media, AccessAnswer answer) override;
    bool hasCamera() const override { return camera; }
    std::vector<CameraFormat> formats() const override { return camera ? cameraFormats : std::vector<CameraFormat>{}; }
    std::optional<QSize> activeResolution() const override { return resolution; }
    void startCamera() override;
    void stopCamera() override;
    void startMovie(const QString& file, RecordingQuality quality, StartAnswer started, MovieEnd ended) override;
    void stopMovie() override { ++movieStops; }
    QImage latestFrame() const override { return frame; }
};

} // namespace lisorel
