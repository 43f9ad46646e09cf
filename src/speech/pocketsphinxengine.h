#pragma once

#include "speech/enginethread.h"
#include "speech/speechengine.h"
#include "speech/sphinxdecoder.h"
#include "speech/speechmodels.h"

#include <memory>
#include <optional>

namespace lisorel {

class Defaults;

// The on-device recogniser's engine: PocketSphinx decoding on a thread of its own,
// with a language model made from the script being read. With an installed
// French model it takes that model's acoustic model and dictionary (script words
// the dictionary lacks cannot be heard; the model's own language model serves
// when there is no script). Otherwise it decodes with Debian's en-us acoustic
// model and a dictionary of French pronunciations from espeak-ng. A run is cut
// into utterances at the reader's pauses; its transcript is the finished
// utterances joined with the current hypothesis, and it ends (final) at the
// first pause once it has lasted runLength.
class PocketSphinxEngine final : public SpeechEngine {
public:
    struct Settings {
        // An installed French model; when absent, en-us with espeak-ng's readings.
        std::optional<speechmodels::PocketSphinxFiles> frenchModel;
        QString acousticModel; // en-us, for the script model
        double asideWeight = 0.005;
        double languageWeight = 10.0;
        double wordInsertion = 0.65;
    };

    static constexpr double runLength = 30.0;

    explicit PocketSphinxEngine(Settings settings);
    // Returns at once: a model being built is abandoned and its job ends on
    // the engine's thread.
    ~PocketSphinxEngine() override;

    // The engine this machine offers, or why there is none: recognizerUnavailable
    // without an acoustic model, onDeviceRecognitionUnavailable without a French
    // model and without espeak-ng.
    static std::shared_ptr<SpeechEngine> make(const Defaults& defaults, SpeechError* error);

    // A newer preparation for another vocabulary abandons one still running:
    // that one ends with recognizerUnavailable.
    void prepare(const RecognitionVocabulary& vocabulary, Done done) override;
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override;

    // The models for a vocabulary (engine thread; also used by the benchmarks).
    // Nothing, with the reason, when espeak-ng fails.
    std::optional<SphinxDecoder::Model> scriptModel(const RecognitionVocabulary& vocabulary, QString* error);

private:
    // What the engine's jobs work on; they share it, so that a job still
    // running when the engine goes keeps it until it ends.
    struct Worker;
    std::shared_ptr<Worker> m_worker;
    EngineThread m_thread;
};

} // namespace lisorel
