#pragma once

#include "speech/recognizerbase.h"
#include "speech/speechengine.h"

#include <memory>

namespace lisorel {

// The analyzer recogniser: one long stream per start. The stream and the
// results task are made once per start (the engine, with its loaded model, once
// for the recogniser's life); only the audio side
// (input and tap) restarts after a configuration change, a change of voice
// processing or a failed audio start. Each result's text is delivered as it is,
// volatile or final. Lives on the main thread.
class SpeechAnalyzerRecognizer final : public RecognizerBase {
public:

    SpeechAnalyzerRecognizer(Services services, SpeechEngineFactory engines, AudioInputFactory inputs,
                             QObject* parent = nullptr);
    ~SpeechAnalyzerRecognizer() override;

    void start(HeardText onText, StartDone done) override;
    void stop() override;
    bool isListening() const override { return m_listening; }

private:
    struct TapTarget;

    // The analyzer hears French at large: it is given no vocabulary.
    RecognitionVocabulary vocabulary() const override { return {}; }
    bool restartsAllowed() const override { return m_listening; }
    std::optional<SpeechError> restartAudioSide() override;
    std::optional<SpeechError> setupEngine();
    void failStart(const SpeechError& error, const StartDone& done) override;
    void handleResult(quint64 stream, const SpeechEngine::Result& result);

    bool m_listening = false;
    std::shared_ptr<RecognitionRequest> m_inputStream;
    std::unique_ptr<RecognitionTask> m_resultsTask;
    std::shared_ptr<TapTarget> m_tapTarget;
    HeardText m_onText;
    quint64 m_streams = 0;
};

} // namespace lisorel
