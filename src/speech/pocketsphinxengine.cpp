#include "speech/pocketsphinxengine.h"

#include "base/defaults.h"
#include "speech/frenchlexicon.h"
#include "speech/monofeed.h"
#include "speech/scriptlanguagemodel.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

QString joined(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u' ' + b;
}

} // namespace

PocketSphinxEngine::PocketSphinxEngine(Settings settings) : m_settings(std::move(settings)) {}

PocketSphinxEngine::~PocketSphinxEngine() = default;

std::shared_ptr<SpeechEngine> PocketSphinxEngine::make(const Defaults& defaults, SpeechError* error)
{
    Settings settings;
    settings.frenchModel = speechmodels::pocketSphinxFiles(
        speechmodels::modelFolder(defaults, speechmodels::pocketSphinxModelKey, QStringLiteral("pocketsphinx")));
    if (!settings.frenchModel) {
        settings.acousticModel = englishAcousticModel();
        if (settings.acousticModel.isEmpty()) {
            if (error)
                *error = SpeechError::of(SpeechServiceError::recognizerUnavailable);
            return nullptr;
        }
        if (!frenchlexicon::espeakAvailable()) {
            if (error)
                *error = SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable);
            return nullptr;
        }
    }
    return std::make_shared<PocketSphinxEngine>(std::move(settings));
}

std::optional<SphinxDecoder::Model> PocketSphinxEngine::scriptModel(const RecognitionVocabulary& vocabulary,
                                                                    QString* error)
{
    std::vector<QStringList> sentences = textSentences(vocabulary.scriptText);
    for (const QString& phrase : vocabulary.contextualStrings) {
        const auto more = textSentences(phrase);
        sentences.insert(sentences.end(), more.begin(), more.end());
    }
    const ScriptLanguageModel lm =
        ScriptLanguageModel::build(sentences, frenchAsideWords(), m_settings.asideWeight);

    QStringList unknown;
    for (const QString& w : lm.vocabulary)
        if (!m_ipa.contains(w))
            unknown << w;
    if (!unknown.isEmpty()) {
        const auto ipa = frenchlexicon::espeakIpa(unknown, error);
        if (!ipa)
            return std::nullopt;
        for (qsizetype i = 0; i < unknown.size(); ++i)
            m_ipa.insert(unknown[i], ipa->at(i));
    }
    QStringList readings;
    for (const QString& w : lm.vocabulary)
        readings << m_ipa.value(w);

    SphinxDecoder::Model model;
    model.acousticModel = m_settings.acousticModel;
    model.dictionary = frenchlexicon::dictionary(lm.vocabulary, readings);
    model.languageModel = lm.arpa;
    model.languageWeight = m_settings.languageWeight;
    model.wordInsertion = m_settings.wordInsertion;
    return model;
}

std::optional<SpeechError> PocketSphinxEngine::ensureDecoder(const RecognitionVocabulary& vocabulary)
{
    if (m_settings.frenchModel) {
        if (m_decoder)
            return std::nullopt;
        SphinxDecoder::Model model;
        model.acousticModel = m_settings.frenchModel->acousticModel;
        model.dictionaryPath = m_settings.frenchModel->dictionary;
        model.languageModelPath = m_settings.frenchModel->languageModel;
        QString why;
        m_decoder = SphinxDecoder::create(model, &why);
        if (!m_decoder)
            return SpeechError::of(SpeechServiceError::recognizerUnavailable);
        return std::nullopt;
    }
    if (m_decoder && m_decoderVocabulary == vocabulary)
        return std::nullopt;
    m_decoder.reset();
    m_decoderVocabulary.reset();
    QString why;
    const auto model = scriptModel(vocabulary, &why);
    if (!model)
        return SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable);
    m_decoder = SphinxDecoder::create(*model, &why);
    if (!m_decoder)
        return SpeechError::of(SpeechServiceError::recognizerUnavailable);
    m_decoderVocabulary = vocabulary;
    return std::nullopt;
}

void PocketSphinxEngine::prepare(const RecognitionVocabulary& vocabulary, Done done)
{
    m_thread.post([this, vocabulary, done = std::move(done)] { done(ensureDecoder(vocabulary)); });
}

std::unique_ptr<RecognitionTask> PocketSphinxEngine::recognize(std::shared_ptr<RecognitionRequest> request,
                                                               ResultHandler handler)
{
    auto channel = std::make_shared<ResultChannel>(std::move(request), std::move(handler));
    m_thread.post([this, channel] { decode(channel); });
    return ResultChannel::task(channel);
}

void PocketSphinxEngine::decode(const std::shared_ptr<ResultChannel>& channel)
{
    if (channel->cancelled())
        return;
    const auto& request = channel->request();
    if (auto failed = ensureDecoder(request->vocabulary())) {
        channel->deliver(Result{std::nullopt, false, SpeechError::engine(1, failed->description)});
        return;
    }
    SphinxDecoder& decoder = *m_decoder;
    ChannelConverter to16k(SphinxDecoder::sampleRate);
    std::vector<std::int16_t> pcm;
    QString finished;
    QString sent;
    bool wasInSpeech = false;
    double heardSeconds = 0;
    decoder.startUtterance();

    auto send = [&](const QString& text, bool isFinal) {
        if (text == sent && !isFinal)
            return;
        sent = text;
        channel->deliver(Result{text, isFinal, std::nullopt});
    };

    std::vector<AudioBufferPtr> buffers;
    while (!channel->cancelled() && !m_thread.stopping()) {
        buffers.clear();
        const bool more = request->take(buffers, std::chrono::milliseconds(100));
        for (const AudioBufferPtr& buffer : buffers) {
            if (channel->cancelled())
                break;
            AudioBufferPtr mono = buffer->format.sampleRate == SphinxDecoder::sampleRate && buffer->format.channelCount == 1
                                      ? buffer
                                      : to16k.convert(*buffer);
            if (!mono || !mono->hasFloatData)
                continue;
            pcm.resize(std::size_t(mono->frames));
            const float* s = mono->channel(0);
            for (int i = 0; i < mono->frames; ++i)
                pcm[std::size_t(i)] = std::int16_t(std::lrint(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
            decoder.process(pcm.data(), pcm.size());
            heardSeconds += double(mono->frames) / SphinxDecoder::sampleRate;

            const bool inSpeech = decoder.inSpeech();
            if (wasInSpeech && !inSpeech) {
                // A pause: the utterance ends, and the run too once it is long enough.
                finished = joined(finished, decoder.endUtterance());
                if (heardSeconds >= runLength) {
                    send(finished, true);
                    return;
                }
                decoder.startUtterance();
                send(finished, false);
            } else if (inSpeech) {
                send(joined(finished, decoder.hypothesis()), false);
            }
            wasInSpeech = inSpeech;
        }
        if (!more)
            break; // the audio ended: the run is over, nothing more is told
    }
    decoder.endUtterance();
}

} // namespace lisorel
