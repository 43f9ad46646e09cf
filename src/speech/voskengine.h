#pragma once

#include "speech/enginethread.h"
#include "speech/speechengine.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lisorel {

class Defaults;

// The analyzer recogniser's engine: Vosk, whose library (libvosk.so) is loaded at
// run time, with a French Vosk model. Neither is needed to build or to run the
// application; without both the analyzer is unavailable. One long stream per
// task: each result is the text of the current utterance, volatile until the
// utterance ends.
class VoskEngine final : public SpeechEngine {
public:
    struct Library;

    // The first candidate that loads and has every function we call; nothing,
    // with the reason in `error`, otherwise. A library is loaded once per process.
    static std::shared_ptr<const Library> loadLibrary(const QStringList& candidates, QString* error = nullptr);
    // Library and model found (the analyzer's "assets installed").
    static bool assetsInstalled(const Defaults& defaults);
    // The engine, or why there is none: recognizerUnavailable without the
    // library, onDeviceRecognitionUnavailable without a French model.
    static std::shared_ptr<SpeechEngine> make(const Defaults& defaults, SpeechError* error);

    VoskEngine(std::shared_ptr<const Library> library, QString modelFolder);
    // Returns at once: a model being loaded is freed by its job once loaded.
    ~VoskEngine() override;

    double sampleRate() const override;
    // Loads the model (once); fails with recognizerUnavailable when Vosk cannot read it.
    void prepare(const RecognitionVocabulary& vocabulary, Done done) override;
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override;

private:
    // What the engine's jobs work on, shared with them (see EngineThread).
    struct Worker;
    std::shared_ptr<Worker> m_worker;
    EngineThread m_thread;
};

} // namespace lisorel
