#include "speech/speechanalyzerrecognizer.h"

#include "speech/monofeed.h"

#include <mutex>

namespace lisorel {

// What the tap feeds, swapped by the main thread at start and stop.
struct SpeechAnalyzerRecognizer::TapTarget {
    std::mutex mutex;
    std::shared_ptr<ChannelConverter> converter;
    std::shared_ptr<RecognitionRequest> stream;

    void set(std::shared_ptr<ChannelConverter> c, std::shared_ptr<RecognitionRequest> s)
    {
        std::lock_guard guard(mutex);
        converter = std::move(c);
        stream = std::move(s);
    }
    void feed(const AudioBufferPtr& buffer)
    {
        std::shared_ptr<ChannelConverter> c;
        std::shared_ptr<RecognitionRequest> s;
        {
            std::lock_guard guard(mutex);
            c = converter;
            s = stream;
        }
        if (!c || !s)
            return;
        // A buffer that cannot be converted is dropped silently.
        if (auto converted = c->convert(*buffer))
            s->append(std::move(converted));
    }
};

SpeechAnalyzerRecognizer::SpeechAnalyzerRecognizer(Services services, SpeechEngineFactory engines,
                                                   AudioInputFactory inputs, QObject* parent)
    : RecognizerBase(services, std::move(inputs), parent),
      m_engines(std::move(engines)),
      m_tapTarget(std::make_shared<TapTarget>())
{
}

SpeechAnalyzerRecognizer::~SpeechAnalyzerRecognizer()
{
    m_post.detach();
    stop();
}

void SpeechAnalyzerRecognizer::start(HeardText onText, StartDone done)
{
    m_onText = std::move(onText);
    if (m_listening) {
        if (done)
            done(std::nullopt);
        return;
    }
    const quint64 generation = ++m_startGeneration;
    requestSpeechAuthorization(this, [this, generation, done](std::optional<SpeechError> refused) {
        if (generation != m_startGeneration)
            return;
        if (refused)
            return failStart(*refused, done);
        // The engine keeps its loaded model from one start to the next.
        if (!m_transcriber) {
            SpeechError why = SpeechError::of(SpeechServiceError::recognizerUnavailable);
            m_transcriber = m_engines ? m_engines(&why) : nullptr;
            if (!m_transcriber)
                return failStart(why, done);
        }
        auto post = m_post.handle();
        // Loading the model is the analyzer's asset installation.
        m_transcriber->prepare({}, [this, post, generation, done](std::optional<SpeechError> error) {
            post([this, generation, done, error] {
                if (generation != m_startGeneration)
                    return;
                if (error)
                    return failStart(*error, done);
                const quint64 stream = ++m_streams;
                m_inputStream = std::make_shared<RecognitionRequest>(stream, RecognitionVocabulary{});
                auto results = m_post.handle();
                m_resultsTask = m_transcriber->recognize(
                    m_inputStream, [this, results, stream](const SpeechEngine::Result& result) {
                        results([this, stream, result] { handleResult(stream, result); });
                    });
                const double rate = m_transcriber->sampleRate() > 0 ? m_transcriber->sampleRate() : 16000.0;
                m_tapTarget->set(std::make_shared<ChannelConverter>(rate), m_inputStream);
                m_listening = true;
                if (auto failed = setupEngine())
                    return failStart(*failed, done);
                if (done)
                    done(std::nullopt);
            });
        });
    });
}

void SpeechAnalyzerRecognizer::failStart(const SpeechError& error, const StartDone& done)
{
    // Nothing of a failed start is left running: the reading screen falls back
    // to the on-device recogniser, which then has the microphone alone.
    stop();
    if (done)
        done(error);
}

void SpeechAnalyzerRecognizer::handleResult(quint64 stream, const SpeechEngine::Result& result)
{
    if (!m_inputStream || m_inputStream->run() != stream)
        return;
    if (result.text && m_onText)
        m_onText(*result.text);
    if (result.error) {
        // The stream has failed: nothing more will be heard. Listening ends so
        // that the next start builds everything anew, and the reading screen is
        // told instead of showing a deaf voice mode.
        m_probe->reportError(*result.error);
        const SpeechError error = *result.error;
        stop();
        if (m_onFailure)
            m_onFailure(error);
    }
}

std::optional<SpeechError> SpeechAnalyzerRecognizer::setupEngine()
{
    std::weak_ptr<TapTarget> target = m_tapTarget;
    return startAudio([target](const AudioBufferPtr& buffer) {
        if (auto t = target.lock())
            t->feed(buffer);
    });
}

std::optional<SpeechError> SpeechAnalyzerRecognizer::restartAudioSide()
{
    m_audio.teardown();
    return setupEngine();
}

void SpeechAnalyzerRecognizer::stop()
{
    ++m_startGeneration;
    m_listening = false;
    m_pendingRestart.cancel();
    m_audio.teardown();
    if (m_inputStream)
        m_inputStream->endAudio();
    m_inputStream.reset();
    if (m_resultsTask)
        m_resultsTask->cancel();
    m_resultsTask.reset();
    m_tapTarget->set(nullptr, nullptr);
}

} // namespace lisorel
