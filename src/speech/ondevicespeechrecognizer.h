#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "speech/audioinput.h"
#include "speech/audioprobe.h"
#include "speech/mainthreadpost.h"
#include "speech/recognizeraudio.h"
#include "speech/speechengine.h"
#include "speech/speechrecognitionservice.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace lisorel {

// The on-device recogniser: listens for French and delivers the growing partial
// transcript of the current run. Each listening run has its own request, audio
// input and task; a final result, an error or a change of the audio
// configuration starts a new run. Lives on the main thread.
class OnDeviceSpeechRecognizer final : public QObject, public SpeechRecognitionService {
public:
    static constexpr double configurationRestartDelay = 0.3;
    static constexpr double voiceProcessingRestartDelay = 0.1;
    static constexpr double errorRestartDelay = 1.0;
    // An error before a run has lasted this long waits errorRestartDelay first.
    static constexpr double shortRun = 1.0;

    OnDeviceSpeechRecognizer(Services services, SpeechEngineFactory engines, AudioInputFactory inputs,
                             QObject* parent = nullptr);
    ~OnDeviceSpeechRecognizer() override;

    void start(HeardText onText, StartDone done) override;
    void stop() override;
    AudioProbe& probe() override { return *m_probe; }
    bool voiceProcessing() const override { return m_voiceProcessing; }
    void setVoiceProcessing(bool on) override;
    const Failure& onFailure() const override { return m_onFailure; }
    void setOnFailure(Failure onFailure) override { m_onFailure = std::move(onFailure); }
    bool isListening() const override { return m_shouldRestart; }

    // Phrases to favour and the script being read; read at the start of every run.
    QStringList contextualStrings;
    QString scriptText;

    // The run now listening (0 before the first), for diagnostics and tests.
    quint64 currentRun() const;
    bool hasPendingRestart() const { return m_pendingRestart.isPending(); }

private:
    struct TapTarget;

    std::optional<SpeechError> startSession();
    void teardown();
    void restartNow();
    void scheduleRestart(double delay);
    void handleResult(quint64 run, const SpeechEngine::Result& result, double startTime);
    void failStart(const SpeechError& error, const StartDone& done);

    Services m_services;
    SpeechEngineFactory m_engines;
    AudioInputFactory m_inputs;
    std::shared_ptr<SpeechEngine> m_recognizer;
    WorkItem m_pendingRestart;
    std::shared_ptr<RecognitionRequest> m_request;
    std::shared_ptr<TapTarget> m_tapTarget;
    std::unique_ptr<RecognitionTask> m_task;
    HeardText m_onPartial;
    bool m_shouldRestart = false;
    AudioProbe* m_probe;
    RecognizerAudio m_audio;
    Failure m_onFailure;
    bool m_voiceProcessing = false;
    // Raised by every start and stop: a start that resumes with an older one is void.
    quint64 m_startGeneration = 0;
    quint64 m_runs = 0;
    MainThreadPost m_post{this};
};

} // namespace lisorel
