#include "speech/pocketsphinxengine.h"

#include "base/defaults.h"
#include "speech/frenchlexicon.h"
#include "speech/monofeed.h"
#include "speech/readinggrammar.h"
#include "speech/scriptlanguagemodel.h"
#include "speech/voiceband.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <utility>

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

struct PocketSphinxEngine::Worker {
    explicit Worker(Settings s) : settings(std::move(s)) {}

    const Settings settings;
    // Set when the engine goes: a running job ends as soon as it can.
    std::atomic<bool> abandoned{false};
    // The vocabulary of the latest preparation asked for (any thread).
    std::mutex wantedMutex;
    std::optional<RecognitionVocabulary> wanted;
    // Engine thread only.
    std::unique_ptr<SphinxDecoder> decoder;
    std::optional<RecognitionVocabulary> decoderVocabulary;
    // With a grammar: the script's positions, and where the reader was last
    // heard (kept from one run to the next of the same text).
    std::optional<ReadingGrammar> grammar;
    int place = 0;
    // With the grammar, the decoder of phones and where they fit (phoneMatch).
    std::unique_ptr<SphinxDecoder> phoneDecoder;
    std::optional<PhoneMatcher> phoneMatcher;
    QHash<QString, QString> ipa; // espeak-ng's reading of every word met so far
    // The reader's cepstral mean as last estimated: kept from one run, text
    // and reading to the next (empty until the first is heard).
    std::vector<float> voiceMean;
    // Whether the reader's first speech told their band (VoiceBand): once.
    bool bandTold = false;
    // The last words the previous run told, heard since the reader was last
    // placed by hand: the next run's transcript starts with them.
    QStringList carried;

    void want(const RecognitionVocabulary& vocabulary)
    {
        std::lock_guard guard(wantedMutex);
        wanted = vocabulary;
    }
    // Whether building a model for `vocabulary` is still of use.
    bool wantedStill(const RecognitionVocabulary& vocabulary)
    {
        if (abandoned)
            return false;
        std::lock_guard guard(wantedMutex);
        return !wanted || *wanted == vocabulary;
    }

    std::optional<SphinxDecoder::Model> scriptModel(const RecognitionVocabulary& vocabulary, QString* error,
                                                    const std::function<bool()>& cancelled);
    std::optional<SpeechError> ensureDecoder(const RecognitionVocabulary& vocabulary,
                                             const std::function<bool()>& cancelled);
    void decode(const std::shared_ptr<ResultChannel>& channel);
};

PocketSphinxEngine::PocketSphinxEngine(Settings settings) : m_worker(std::make_shared<Worker>(std::move(settings))) {}

PocketSphinxEngine::~PocketSphinxEngine() { m_worker->abandoned = true; }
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
    return m_worker->scriptModel(vocabulary, error, {});
}

std::optional<SphinxDecoder::Model> PocketSphinxEngine::Worker::scriptModel(const RecognitionVocabulary& vocabulary,
                                                                            QString* error,
                                                                            const std::function<bool()>& cancelled)
{
    std::vector<QStringList> sentences = textSentences(vocabulary.scriptText);
    for (const QString& phrase : vocabulary.contextualStrings) {
        const auto more = textSentences(phrase);
        sentences.insert(sentences.end(), more.begin(), more.end());
    }
    SphinxDecoder::Model model;
    model.languageWeight = settings.languageWeight;
    model.wordInsertion = settings.wordInsertion;
    model.options = settings.decoderOptions;
    if (settings.frenchModel) {
        model.acousticModel = settings.frenchModel->acousticModel;
        model.dictionaryPath = settings.frenchModel->dictionary;
        if (sentences.empty()) {
            model.languageModelPath = settings.frenchModel->languageModel;
            return model;
        }
    }
    const ScriptLanguageModel lm = ScriptLanguageModel::build(sentences, frenchAsideWords(), settings.asideWeight,
                                                              settings.orderDiscount);
    model.languageModel = lm.arpa;
    if (settings.frenchModel)
        return model; // its dictionary has its own phones for the script's words

    QStringList unknown;
    for (const QString& w : lm.vocabulary)
        if (!ipa.contains(w))
            unknown << w;
    if (!unknown.isEmpty()) {
        const auto read = frenchlexicon::espeakIpa(unknown, error, cancelled);
        if (!read)
            return std::nullopt;
        for (qsizetype i = 0; i < unknown.size(); ++i)
            ipa.insert(unknown[i], read->at(i));
    }
    QStringList readings;
    for (const QString& w : lm.vocabulary)
        readings << ipa.value(w);

    model.acousticModel = settings.acousticModel;
    const QString adaptation = settings.adaptation         ? *settings.adaptation
        : settings.acousticModel == englishAcousticModel() ? englishModelAdaptedToFrench()
                                                           : QString();
    model.options += adaptedModelOptions(adaptation);
    model.dictionary = frenchlexicon::dictionary(lm.vocabulary, readings);
    const ReadingGrammar positions(settings.grammar ? textSentences(vocabulary.scriptText)
                                                    : std::vector<QStringList>{});
    if (settings.grammar && positions.positions() <= grammarMostWords) {
        // Every position of the script is a word of its own, read as its word.
        QHash<QString, QByteArray> entries;
        for (int p = 0; p < positions.positions(); ++p) {
            const QString& w = positions.word(p);
            auto it = entries.find(w);
            if (it == entries.end())
                it = entries.insert(w, frenchlexicon::dictionary({w}, {ipa.value(w)}));
            const QByteArray name = ReadingGrammar::positionWord(p, QString()).toUtf8();
            for (const QByteArray& line : it->split('\n'))
                if (!line.isEmpty())
                    model.dictionary += name + line + '\n';
        }
        for (const QString& phone : ReadingGrammar::garbagePhones())
            model.dictionary += (ReadingGrammar::garbageWord(phone) + u' ' + phone + u'\n').toUtf8();
    }
    return model;
}

std::optional<SpeechError> PocketSphinxEngine::Worker::ensureDecoder(const RecognitionVocabulary& vocabulary,
                                                                     const std::function<bool()>& cancelled)
{
    const auto abandonedNow = [&]() -> std::optional<SpeechError> {
        if (cancelled && cancelled())
            return SpeechError::of(SpeechServiceError::recognizerUnavailable);
        return std::nullopt;
    };
    if (decoder && decoderVocabulary == vocabulary)
        return std::nullopt;
    decoder.reset();
    decoderVocabulary.reset();
    carried.clear();
    phoneDecoder.reset();
    phoneMatcher.reset();
    QString why;
    const auto model = scriptModel(vocabulary, &why, cancelled);
    if (auto gone = abandonedNow())
        return gone;
    if (!model)
        return SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable);
    decoder = SphinxDecoder::create(*model, &why);
    if (!decoder)
        return SpeechError::of(SpeechServiceError::recognizerUnavailable);
    decoderVocabulary = vocabulary;
    grammar.reset();
    place = 0;
    if (settings.grammar && !settings.frenchModel) {
        grammar.emplace(textSentences(vocabulary.scriptText));
        if (grammar->positions() > grammarMostWords)
            grammar.reset();
    }
    if (const QString phoneModel = englishPhoneModel(); grammar && settings.phoneMatch && !phoneModel.isEmpty()) {
        SphinxDecoder::Model phones = *model;
        phones.languageWeight = settings.phoneWeight;
        phones.options << QStringLiteral("-allphone") << phoneModel << QStringLiteral("-allphone_ci")
                       << QStringLiteral("yes");
        phoneDecoder = SphinxDecoder::create(phones, &why);
        std::vector<QStringList> scriptPhones;
        for (int p = 0; p < grammar->positions(); ++p)
            scriptPhones.push_back(frenchlexicon::phonesFromIpa(ipa.value(grammar->word(p))));
        if (phoneDecoder)
            phoneMatcher.emplace(std::move(scriptPhones), settings.phoneMatching);
    }
    return std::nullopt;
}

void PocketSphinxEngine::prepare(const RecognitionVocabulary& vocabulary, Done done)
{
    m_worker->want(vocabulary);
    m_thread.post([worker = m_worker, vocabulary, done = std::move(done)] {
        const auto failed = worker->ensureDecoder(vocabulary, [&] { return !worker->wantedStill(vocabulary); });
        if (done)
            done(failed);
    });
}

std::unique_ptr<RecognitionTask> PocketSphinxEngine::recognize(std::shared_ptr<RecognitionRequest> request,
                                                               ResultHandler handler)
{
    auto channel = std::make_shared<ResultChannel>(std::move(request), std::move(handler));
    m_thread.post([worker = m_worker, channel] { worker->decode(channel); });
    return ResultChannel::task(channel);
}

void PocketSphinxEngine::Worker::decode(const std::shared_ptr<ResultChannel>& channel)
{
    if (channel->cancelled())
        return;
    const auto& request = channel->request();
    if (auto failed = ensureDecoder(request->vocabulary(), [this] { return abandoned.load(); })) {
        channel->deliver(Result{std::nullopt, false, SpeechError::engine(1, failed->description)});
        return;
    }
    SphinxDecoder& sphinx = *decoder;
    // A reader placed by their screen (where the line is as the voice starts,
    // where the hand put the text) is looked for there: the engine outlives the
    // screens, and a run otherwise goes on from where the reader was last
    // heard. The place is the script's recogniser words before the offset.
    bool handPlaced = false;
    auto placed = [&]() -> std::optional<int> {
        const std::optional<int> offset = request->takeReaderPlace();
        handPlaced = handPlaced || offset.has_value();
        if (!offset || !grammar)
            return std::nullopt;
        const QString& text = request->vocabulary().scriptText;
        int before = 0;
        for (const QStringList& sentence : textSentences(text.left(std::clamp(*offset, 0, int(text.size())))))
            before += int(sentence.size());
        return std::min(before, std::max(grammar->positions() - 1, 0));
    };
    if (const auto at = placed())
        place = *at;
    // With a grammar the hypothesis names positions; the window moves with the
    // reader at each pause, and while the reader speaks: before the reader
    // reaches its end, and when the decoder is left in an escape out of it,
    // where it can hear nothing more. Re-aimed while the reader speaks, the
    // grammar has no escapes out of the window: the reader is reading on, and
    // they would only be mishearings.
    int windowStart = 0;
    int windowEnd = 0;
    std::vector<std::vector<int>> deadEnds;
    auto aim = [&](bool whileSpeaking, bool lost) {
        if (!grammar)
            return;
        ReadingGrammar::Graph graph = grammar->around(place, 30, 60, !whileSpeaking, settings.weights, lost);
        windowStart = graph.firstPosition;
        windowEnd = graph.endPosition;
        deadEnds = std::move(graph.deadEnds);
        if (!sphinx.useGrammar(*grammar, graph, settings.grammarWeight, settings.grammarInsertion))
            grammar.reset();
    };
    int heardTo = place; // where the current utterance's words lead, as the decoder has them now
    std::optional<HeldHypotheses> utterance;
    // The words of the grammar's hypothesis that may be shown, as text.
    auto words = [&](const QString& hypothesis) {
        if (!grammar)
            return hypothesis;
        if (!utterance)
            utterance.emplace(place, settings.hold, deadEnds, std::pair(windowStart, windowEnd),
                              grammar->sentenceStarts());
        QStringList out;
        for (int p : utterance->shown(hypothesis))
            out << grammar->word(p);
        // The grammar goes on from where the decoder's own words lead, not
        // from words kept on screen that it took back.
        const std::vector<int>& own = utterance->ownShown();
        heardTo = own.empty() ? place : own.back() + 1;
        return out.join(u' ');
    };
    ChannelConverter to16k(SphinxDecoder::sampleRate);
    std::vector<std::int16_t> pcm;
    // A new run's transcript starts with the last words the run before told,
    // as if no run had ended: the text following the voice finds the reader's
    // next word from the words before it, and a transcript started afresh has
    // none. They are told again only with this run's own words. Not after the
    // reader was put elsewhere by hand: they are where the reader was.
    if (std::exchange(handPlaced, false))
        carried.clear();
    const QString carriedText = carried.join(u' ');
    QString finished = carriedText;
    QString sent = finished;
    qsizetype toldBeforePlaced = 0; // words of `sent` heard before the last placement
    auto keepLastWords = [&] {
        const QStringList told = sent.split(u' ', Qt::SkipEmptyParts);
        const qsizetype from = std::max(toldBeforePlaced, told.size() - qsizetype(carriedWords));
        carried = from < told.size() ? told.mid(from) : QStringList();
    };
    bool wasInSpeech = false;
    double heardSeconds = 0;
    // How far the utterance's shown words led at most, and when it got there
    // (seconds heard) in the last lostAfter seconds of speech.
    int furthest = place;
    std::deque<std::pair<double, int>> progress;
    aim(false, false);
    sphinx.startUtterance();

    // The en-us model's cepstral mean is far from a French voice's, and the
    // decoder moves it only at the end of an utterance: a run starts from the
    // reader's mean as last heard, or, before any, from that of French voices.
    sphinx.setCepstralMean(voiceMean.empty() && !settings.frenchModel ? settings.startMean : voiceMean);
    if (phoneDecoder) {
        phoneDecoder->startUtterance();
        phoneDecoder->setCepstralMean(sphinx.cepstralMean());
        phoneMatcher->forget();
    }
    double phonesCheckedAt = 0;
    // A reader is told full-band or narrow-band from their first speech; until
    // then the utterance's audio is kept, to be heard again from its start
    // with the narrow band's mean.
    std::optional<VoiceBand> band;
    if (!bandTold && !settings.frenchModel && !settings.narrowStartMean.empty())
        band.emplace();
    std::vector<std::int16_t> utteranceAudio;
    double untoldSpeech = 0;

    auto send = [&](const QString& text, bool isFinal) {
        if (text == sent && !isFinal)
            return;
        // The run's end tells no words it told already: heard again, they
        // would be the reader still speaking in the pause, and the text held.
        const bool told = text == sent;
        sent = text;
        channel->deliver(Result{told ? std::nullopt : std::optional<QString>(text), isFinal, std::nullopt});
    };
    // The grammar aimed again from `place`, and a new utterance.
    auto nextUtterance = [&](bool whileSpeaking, bool lost) {
        aim(whileSpeaking, lost);
        if (phoneDecoder)
            phoneDecoder->setCepstralMean(sphinx.cepstralMean());
        progress.clear();
        furthest = place;
        utterance.reset();
        sphinx.startUtterance();
        utteranceAudio.clear();
        send(finished, false);
    };

    std::vector<AudioBufferPtr> buffers;
    while (!channel->cancelled() && !abandoned) {
        buffers.clear();
        const bool more = request->take(buffers, std::chrono::milliseconds(100));
        for (const AudioBufferPtr& buffer : buffers) {
            if (channel->cancelled())
                break;
            // Put by hand elsewhere than heard: what the utterance heard stays
            // in the transcript, and the grammar is aimed at the new place.
            if (const auto at = placed(); at && *at != heardTo) {
                finished = joined(finished, words(sphinx.endUtterance()));
                place = *at;
                heardTo = place;
                nextUtterance(false, false);
                if (phoneMatcher)
                    phoneMatcher->forget();
            }
            if (std::exchange(handPlaced, false)) {
                // Placed before this run told words of its own: it starts afresh.
                if (!carriedText.isEmpty() && sent == carriedText && finished == carriedText) {
                    finished.clear();
                    sent.clear();
                }
                toldBeforePlaced = sent.split(u' ', Qt::SkipEmptyParts).size();
            }
            AudioBufferPtr mono = buffer->format.sampleRate == SphinxDecoder::sampleRate && buffer->format.channelCount == 1
                                      ? buffer
                                      : to16k.convert(*buffer);
            if (!mono || !mono->hasFloatData)
                continue;
            pcm.resize(std::size_t(mono->frames));
            const float* s = mono->channel(0);
            for (int i = 0; i < mono->frames; ++i)
                pcm[std::size_t(i)] = std::int16_t(std::lrint(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
            sphinx.process(pcm.data(), pcm.size());
            heardSeconds += double(mono->frames) / SphinxDecoder::sampleRate;
            if (band) {
                // Before the utterance's speech only its last second is kept: a
                // reader who has not spoken yet may stay silent for long.
                if (!wasInSpeech && !sphinx.inSpeech() && utteranceAudio.size() > 2 * SphinxDecoder::sampleRate)
                    utteranceAudio.erase(utteranceAudio.begin(),
                                         utteranceAudio.end() - std::ptrdiff_t(SphinxDecoder::sampleRate));
                utteranceAudio.insert(utteranceAudio.end(), pcm.begin(), pcm.end());
                if (sphinx.inSpeech()) {
                    band->add(pcm.data(), pcm.size());
                    untoldSpeech += double(pcm.size()) / SphinxDecoder::sampleRate;
                }
                if (band->seconds() >= settings.bandSeconds) {
                    if (band->narrow()) {
                        sphinx.endUtterance();
                        sphinx.setCepstralMean(settings.narrowStartMean);
                        if (phoneDecoder)
                            phoneDecoder->setCepstralMean(settings.narrowStartMean);
                        utterance.reset();
                        sphinx.startUtterance();
                        sphinx.process(utteranceAudio.data(), utteranceAudio.size());
                    }
                    bandTold = true;
                } else if (untoldSpeech >= 10 * settings.bandSeconds) {
                    bandTold = true; // speech too quiet to tell: heard as full-band
                }
                if (bandTold) {
                    band.reset();
                    utteranceAudio = {};
                }
            }
            const bool inSpeech = sphinx.inSpeech();
            QString current = inSpeech ? words(sphinx.hypothesis()) : QString();
            // Lost: for lostAfter seconds of the utterance's speech, the shown
            // words went on by fewer than lostWords positions (a script word
            // now and then is the decoder's guess, not the reader found again).
            if (inSpeech && grammar) {
                furthest = std::max(furthest, heardTo);
                progress.emplace_back(heardSeconds, furthest);
                while (progress.size() > 1 && progress[1].first <= heardSeconds - settings.lostAfter)
                    progress.pop_front();
            }
            const bool lost = grammar && inSpeech && settings.lostAfter > 0 && !progress.empty()
                && heardSeconds - progress.front().first >= settings.lostAfter
                && furthest - progress.front().second < settings.lostWords;
            const bool whileSpeaking = grammar && inSpeech
                && ((heardTo >= windowEnd - 8 && windowEnd < grammar->positions())
                    || (utterance && utterance->deadEnded()) || lost);
            if ((wasInSpeech && !inSpeech) || whileSpeaking) {
                // A pause: the utterance ends, and the run too once it is long enough.
                finished = joined(finished, words(sphinx.endUtterance()));
                place = heardTo;
                voiceMean = sphinx.cepstralMean();
                if (heardSeconds >= runLength && !whileSpeaking) {
                    send(finished, true);
                    keepLastWords();
                    return;
                }
                nextUtterance(whileSpeaking && !lost, lost);
            } else if (inSpeech && !band) {
                // Before the band is told the words may be heard again: none is shown.
                send(joined(finished, current), false);
            }
            wasInSpeech = inSpeech && !whileSpeaking;
            // The phones are heard once the words are told: the reader waits
            // for the words only. Leading on through the script far from
            // where the grammar has the reader, they tell where the reader is.
            if (phoneDecoder) {
                phoneDecoder->process(pcm.data(), pcm.size());
                if (grammar && inSpeech && !band && heardSeconds - phonesCheckedAt >= settings.phoneEvery) {
                    phonesCheckedAt = heardSeconds;
                    const auto at = phoneMatcher->found(phoneDecoder->hypothesis().split(u' ', Qt::SkipEmptyParts),
                                                        heardTo);
                    if (at && std::abs(*at - heardTo) > settings.phoneFar) {
                        finished = joined(finished, words(sphinx.endUtterance()));
                        place = std::min(*at + 1, grammar->positions() - 1);
                        heardTo = place;
                        phoneMatcher->forget();
                        nextUtterance(false, true);
                        wasInSpeech = false;
                    }
                }
            }
        }
        if (!more)
            break; // the audio ended: the run is over, nothing more is told
    }
    sphinx.endUtterance();
    keepLastWords();
}

} // namespace lisorel
