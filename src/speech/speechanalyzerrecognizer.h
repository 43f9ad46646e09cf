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

#include <memory>

namespace lisorel {

// The analyzer recogniser: one long stream per start. The stream and the
// results task are made once per start (the engine, with its loaded model, once
// for the recogniser's life); only the audio side
// (input and tap) restarts after a configuration change, a change of voice
// processing or a failed audio start. Each result's text is delivered as it is,
// volatile or final. Lives on the main thread.
class SpeechAnalyzerRecognizer final : public QObject, public SpeechRecognitionService {
public:
    static constexpr double configurationRestartDelay = 0.3;
    static constexpr double voiceProcessingRestartDelay = 0.1;
    static constexpr double errorRestartDelay = 1.0;

    SpeechAnalyzerRecognizer(Services services, SpeechEngineFactory engines, AudioInputFactory inputs,
                             QObject* parent = nullptr);
    ~SpeechAnalyzerRecognizer() override;

    void start(HeardText onText, StartDone done) override;
    void stop() override;
    AudioProbe& probe() override { return *m_probe; }
    bool voiceProcessing() const override { return m_voiceProcessing; }
    void setVoiceProcessing(bool on) override;
    const Failure& onFailure() const override { return m_onFailure; }
    void setOnFailure(Failure onFailure) override { m_onFailure = std::move(onFailure); }
    bool isListening() const override { return m_listening; }

    bool hasPendingRestart() const { return m_pendingRestart.isPending(); }

private:
    struct TapTarget;

    std::optional<SpeechError> setupEngine();
    void teardown();
    void restart();
    void scheduleRestart(double delay);
    void failStart(const SpeechError& error, const StartDone& done);
    void handleResult(quint64 stream, const SpeechEngine::Result& result);

    Services m_services;
    SpeechEngineFactory m_engines;
    AudioInputFactory m_inputs;
    std::shared_ptr<SpeechEngine> m_transcriber;
    WorkItem m_pendingRestart;
    bool m_listening = false;
    std::shared_ptr<RecognitionRequest> m_inputStream;
    std::unique_ptr<RecognitionTask> m_resultsTask;
    std::shared_ptr<TapTarget> m_tapTarget;
    HeardText m_onText;
    AudioProbe* m_probe;
    RecognizerAudio m_audio;
    Failure m_onFailure;
    bool m_voiceProcessing = false;
    quint64 m_startGeneration = 0;
    quint64 m_streams = 0;
    MainThreadPost m_post{this};
};

} // namespace lisorel
