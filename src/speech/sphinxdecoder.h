#pragma once

#include "speech/readinggrammar.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct ps_decoder_s;

namespace lisorel {

// One PocketSphinx decoder: an acoustic model, a dictionary and a language model,
// fed with 16 kHz 16-bit mono audio. Not thread-safe: one thread uses it.
class SphinxDecoder {
public:
    struct Model {
        QString acousticModel;   // folder holding "mdef"
        QString dictionaryPath;  // a dictionary file, or
        QByteArray dictionary;   // its text when dictionaryPath is empty
        QString languageModelPath;
        QByteArray languageModel; // ARPA text when languageModelPath is empty
        // Decoder weights: language weight and word insertion penalty. A script
        // model is trusted more than a general one.
        double languageWeight = 10.0;
        double wordInsertion = 0.65;
        // Further decoder settings, name then value ("-beam", "1e-40").
        QStringList options;
    };

    static constexpr int sampleRate = 16000;

    // Nothing, with the reason in `error`, when a model cannot be read.
    static std::unique_ptr<SphinxDecoder> create(const Model& model, QString* error = nullptr);
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    void startUtterance();
    void process(const std::int16_t* samples, std::size_t count);
    // Whether the voice-activity detector hears speech now.
    bool inSpeech() const;
    // The best hypothesis so far of the current utterance.
    QString hypothesis() const;
    // Ends the utterance (the decoder's final pass) and gives its best hypothesis.
    QString endUtterance();

    // Decodes the next utterances with `graph` (of `grammar`'s positions, each
    // in the dictionary as ReadingGrammar::positionWord) instead of the language
    // model; between utterances only. False when the decoder refuses it.
    bool useGrammar(const ReadingGrammar& grammar, const ReadingGrammar::Graph& graph, double languageWeight,
                    double wordInsertion);

    // The cepstral mean that the features are normalised with. The decoder
    // starts from the acoustic model's and moves it only at the end of an
    // utterance; another can be set (one of the wrong size is ignored).
    std::vector<float> cepstralMean() const;
    void setCepstralMean(const std::vector<float>& mean);

private:
    explicit SphinxDecoder(ps_decoder_s* decoder) : m_decoder(decoder) {}
    ps_decoder_s* m_decoder;
    bool m_inUtterance = false;
    int m_grammars = 0; // grammars set so far: each gets a name of its own
};

// The en-us acoustic model that Debian installs, or empty when it is missing.
QString englishAcousticModel();
// Its phone language model (for a decoder that hears phones: "-allphone"), or empty.
QString englishPhoneModel();
// That model's Gaussians, mixture weights and transitions adapted to French
// speech (data/speech/en-us-fr, made by scripts/adapt-speech-model): the
// folder installed beside the program, else the one of the source tree it was
// built from; empty when neither is there or when the en-us model installed
// is not the one they were made for.
QString englishModelAdaptedToFrench();
// The decoder options that take them from `folder` in place of the model's own.
QStringList adaptedModelOptions(const QString& folder);

} // namespace lisorel
