#pragma once

#include "speech/enginethread.h"
#include "speech/speechengine.h"
#include "speech/sphinxdecoder.h"
#include "speech/speechmodels.h"

#include <QHash>

#include <memory>
#include <optional>

namespace lisorel {

class Defaults;

// The on-device recogniser's engine: PocketSphinx decoding on a thread of its own.
// With an installed French model it uses that model whole. Otherwise it decodes
// with Debian's en-us acoustic model, a language model made from the script being
// read and a dictionary of French pronunciations from espeak-ng. A run is cut
// into utterances at the reader's pauses; its transcript is the finished
// utterances joined with the current hypothesis, and it ends (final) at the
// first pause once it has lasted runLength.
class PocketSphinxEngine final : public SpeechEngine {
public:
    struct Settings {
        // An installed French model; when absent, the script model is built.
        std::optional<speechmodels::PocketSphinxFiles> frenchModel;
        QString acousticModel; // en-us, for the script model
        double asideWeight = 0.005;
        double languageWeight = 10.0;
        double wordInsertion = 0.65;
    };

    static constexpr double runLength = 30.0;

    explicit PocketSphinxEngine(Settings settings);
    ~PocketSphinxEngine() override;

    // The engine this machine offers, or why there is none: recognizerUnavailable
    // without an acoustic model, onDeviceRecognitionUnavailable without a French
    // model and without espeak-ng.
    static std::shared_ptr<SpeechEngine> make(const Defaults& defaults, SpeechError* error);

    void prepare(const RecognitionVocabulary& vocabulary, Done done) override;
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override;

    // The dictionary and language model for a vocabulary (engine thread; also
    // used by the benchmarks). Nothing, with the reason, when espeak-ng fails.
    std::optional<SphinxDecoder::Model> scriptModel(const RecognitionVocabulary& vocabulary, QString* error);

private:
    std::optional<SpeechError> ensureDecoder(const RecognitionVocabulary& vocabulary);
    void decode(const std::shared_ptr<ResultChannel>& channel);

    Settings m_settings;
    // Touched on the engine thread only.
    std::unique_ptr<SphinxDecoder> m_decoder;
    std::optional<RecognitionVocabulary> m_decoderVocabulary;
    QHash<QString, QString> m_ipa; // espeak-ng's reading of every word met so far
    EngineThread m_thread;         // last: stops before the members it uses go
};

} // namespace lisorel
