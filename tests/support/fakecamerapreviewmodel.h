#pragma once

#include "engine/camerapreviewmodel.h"

#include <functional>
#include <vector>

namespace lisorel {

// A camera for tests: answers with the results a test sets, at once or when
// the test says (deferAnswers), and remembers what it was asked.
class FakeCameraPreviewModel final : public CameraPreviewModel {
    Q_OBJECT
public:
    explicit FakeCameraPreviewModel(QObject* parent = nullptr);

    // Results of the next calls.
    std::optional<QString> prepareError;
    std::optional<QString> startError;
    std::optional<QString> stopFile = QStringLiteral("/tmp/lisorel-take.mov");
    QString resolution = QStringLiteral("1920×1080");
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

    // Answers are kept until answer() while this is true.
    bool deferAnswers = false;
    // Gives the kept answers, oldest first; returns how many there were.
    int answer();
    int pendingAnswers() const { return int(m_pending.size()); }

    std::vector<RecordingQuality> startedQualities;
    int stopCount = 0;
    int prepareCount = 0;

    void acquire() override;
    void release() override;
    void prepare(ErrorCallback done) override;
    void startRecording(RecordingQuality quality, ErrorCallback done) override;
    void stopRecording(StopCallback done) override;

private:
    void reply(std::function<void()> work);
    std::vector<std::function<void()>> m_pending;
};

} // namespace lisorel
