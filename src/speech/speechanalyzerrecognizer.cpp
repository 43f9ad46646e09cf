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
    : RecognizerBase(services, std::move(engines), std::move(inputs), parent),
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
    // Preparing the engine (loading its model) is the analyzer's asset installation.
    beginStart(std::move(done), [this] {
        const quint64 stream = ++m_streams;
        m_inputStream = std::make_shared<RecognitionRequest>(stream, RecognitionVocabulary{});
        auto results = m_post.handle();
        m_resultsTask = m_engine->recognize(m_inputStream, [this, results, stream](const SpeechEngine::Result& result) {
            results([this, stream, result] { handleResult(stream, result); });
        });
        const double rate = m_engine->sampleRate() > 0 ? m_engine->sampleRate() : 16000.0;
        m_tapTarget->set(std::make_shared<ChannelConverter>(rate), m_inputStream);
        m_listening = true;
        return setupEngine();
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
