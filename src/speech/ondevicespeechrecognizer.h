#pragma once

#include "speech/recognizerbase.h"
#include "speech/speechengine.h"

#include <QStringList>

#include <memory>

namespace lisorel {

// The on-device recogniser: listens for French and delivers the growing partial
// transcript of the current run. Each listening run has its own request, audio
// input and task; a final result, an error or a change of the audio
// configuration starts a new run. Lives on the main thread.
class OnDeviceSpeechRecognizer final : public RecognizerBase {
public:
    // An error before a run has lasted this long waits errorRestartDelay first.
    static constexpr double shortRun = 1.0;

    OnDeviceSpeechRecognizer(Services services, SpeechEngineFactory engines, AudioInputFactory inputs,
                             QObject* parent = nullptr);
    ~OnDeviceSpeechRecognizer() override;

    void start(HeardText onText, StartDone done) override;
    void stop() override;
    bool isListening() const override { return m_shouldRestart; }

    // Phrases to favour and the script being read; read at the start of every run.
    QStringList contextualStrings;
    QString scriptText;

    // The run now listening (0 before the first), for diagnostics and tests.
    quint64 currentRun() const;
    // The reader is at `offset` of scriptText (a UTF-16 offset), put there by
    // hand or starting there: the run listening, or else the next one, looks
    // for them from there.
    void placeReader(int offset);

private:
    struct TapTarget;

    RecognitionVocabulary vocabulary() const override { return {scriptText, contextualStrings}; }
    bool restartsAllowed() const override { return m_shouldRestart; }
    std::optional<SpeechError> restartAudioSide() override;
    std::optional<SpeechError> startSession();
    void teardown();
    void handleResult(quint64 run, const SpeechEngine::Result& result, double startTime);
    void failStart(const SpeechError& error, const StartDone& done) override;

    std::shared_ptr<RecognitionRequest> m_request;
    std::shared_ptr<TapTarget> m_tapTarget;
    std::unique_ptr<RecognitionTask> m_task;
    HeardText m_onPartial;
    bool m_shouldRestart = false;
    quint64 m_runs = 0;
    std::optional<int> m_readerPlace; // for the next run
};

} // namespace lisorel
