#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "speech/audioprobe.h"
#include "speech/mainthreadpost.h"
#include "speech/recognizeraudio.h"
#include "speech/speechengine.h"
#include "speech/speechrecognitionservice.h"

#include <QObject>

namespace lisorel {

// What both recognisers share: the probe, the audio side, the voice-processing
// switch, the failure callback, and the restarts of the audio side (one pending
// at a time; a failed restart is reported as "startFail" and tried again a
// second later). Lives on the main thread.
class RecognizerBase : public QObject, public SpeechRecognitionService {
public:
    static constexpr double configurationRestartDelay = 0.3;
    static constexpr double voiceProcessingRestartDelay = 0.1;
    static constexpr double errorRestartDelay = 1.0;

    AudioProbe& probe() override { return *m_probe; }
    bool voiceProcessing() const override { return m_voiceProcessing; }
    // A different value restarts the audio side 0.1 s later, if listening.
    void setVoiceProcessing(bool on) override;
    const Failure& onFailure() const override { return m_onFailure; }
    void setOnFailure(Failure onFailure) override { m_onFailure = std::move(onFailure); }
    bool hasPendingRestart() const { return m_pendingRestart.isPending(); }
    void prepare() override;
    // The engine, once made (for diagnostics and tests).
    const std::shared_ptr<SpeechEngine>& engine() const { return m_engine; }

protected:
    RecognizerBase(Services services, SpeechEngineFactory engines, AudioInputFactory inputs, QObject* parent);

    // What the engine is prepared for: what the recogniser is set to hear.
    virtual RecognitionVocabulary vocabulary() const = 0;
    // The start both recognisers share: done at once while listening; otherwise
    // the permission, the engine (made once and kept), its preparation for
    // vocabulary(), then `listen`. stop() or a newer start voids it at every
    // step, and a failure anywhere ends in failStart().
    void beginStart(StartDone done, std::function<std::optional<SpeechError>()> listen);
    // The engine, made on first need; false (with the reason) when there is none.
    bool ensureEngine(SpeechError* why);
    // Undoes what a failed start made, so that nothing can restart it, then tells `done`.
    virtual void failStart(const SpeechError& error, const StartDone& done) = 0;

    // Whether restarts may run: from a successful start until stop or a final failure.
    virtual bool restartsAllowed() const = 0;
    // Tears the audio side down and sets it up again.
    virtual std::optional<SpeechError> restartAudioSide() = 0;

    void scheduleRestart(double delay);
    void restartNow();
    // Starts the audio side with the recogniser's sink; a configuration change
    // restarts it 0.3 s later.
    std::optional<SpeechError> startAudio(RecognizerAudio::Sink sink);

    Services m_services;
    SpeechEngineFactory m_engines;
    std::shared_ptr<SpeechEngine> m_engine;
    AudioInputFactory m_inputs;
    WorkItem m_pendingRestart;
    AudioProbe* m_probe;
    RecognizerAudio m_audio;
    Failure m_onFailure;
    bool m_voiceProcessing = false;
    // Raised by every start and stop: a start that resumes with an older one is void.
    quint64 m_startGeneration = 0;
    MainThreadPost m_post{this};
};

} // namespace lisorel
