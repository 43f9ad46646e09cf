#include "speech/ondevicespeechrecognizer.h"

#include "speech/monofeed.h"

#include <mutex>

namespace lisorel {

// The request the tap appends to, swapped by the main thread between runs.
struct OnDeviceSpeechRecognizer::TapTarget {
    std::mutex mutex;
    std::shared_ptr<RecognitionRequest> request;

    void set(std::shared_ptr<RecognitionRequest> r)
    {
        std::lock_guard guard(mutex);
        request = std::move(r);
    }
    void append(AudioBufferPtr buffer)
    {
        std::shared_ptr<RecognitionRequest> r;
        {
            std::lock_guard guard(mutex);
            r = request;
        }
        if (r)
            r->append(std::move(buffer));
    }
};

void enableVoiceProcessing(AudioInput& input, AudioProbe& probe)
{
    if (auto refusal = input.enableVoiceProcessing())
        probe.send({QStringLiteral("vpFail"), firstCharacters(*refusal)});
    else
        probe.send({QStringLiteral("vp"), qint64(1)});
}

OnDeviceSpeechRecognizer::OnDeviceSpeechRecognizer(Services services, SpeechEngineFactory engines,
                                                   AudioInputFactory inputs, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_engines(std::move(engines)),
      m_inputs(std::move(inputs)),
      m_tapTarget(std::make_shared<TapTarget>()),
      m_probe(new AudioProbe(services, this))
{
}

OnDeviceSpeechRecognizer::~OnDeviceSpeechRecognizer()
{
    m_post.detach();
    m_shouldRestart = false;
    m_pendingRestart.cancel();
    teardown();
}

quint64 OnDeviceSpeechRecognizer::currentRun() const { return m_request ? m_request->run() : 0; }

void OnDeviceSpeechRecognizer::start(HeardText onText, StartDone done)
{
    m_onPartial = std::move(onText);
    if (m_shouldRestart) {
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
        if (!m_recognizer) {
            SpeechError why = SpeechError::of(SpeechServiceError::recognizerUnavailable);
            m_recognizer = m_engines ? m_engines(&why) : nullptr;
            if (!m_recognizer)
                return failStart(why, done);
        }
        const RecognitionVocabulary vocabulary{scriptText, contextualStrings};
        auto post = m_post.handle();
        m_recognizer->prepare(vocabulary, [this, post, generation, done](std::optional<SpeechError> error) {
            post([this, generation, done, error] {
                if (generation != m_startGeneration)
                    return;
                if (error)
                    return failStart(*error, done);
                m_shouldRestart = true;
                if (auto failed = startSession())
                    return failStart(*failed, done);
                if (done)
                    done(std::nullopt);
            });
        });
    });
}

void OnDeviceSpeechRecognizer::failStart(const SpeechError& error, const StartDone& done)
{
    // A failed start leaves nothing running that a later restart could revive.
    m_shouldRestart = false;
    m_pendingRestart.cancel();
    teardown();
    if (done)
        done(error);
}

void OnDeviceSpeechRecognizer::stop()
{
    ++m_startGeneration;
    m_shouldRestart = false;
    m_pendingRestart.cancel();
    teardown();
}

std::optional<SpeechError> OnDeviceSpeechRecognizer::startSession()
{
    auto request = std::make_shared<RecognitionRequest>(++m_runs, RecognitionVocabulary{scriptText, contextualStrings});
    m_request = request;
    m_tapTarget->set(request);

    // Never two captures at once: whatever ran before is gone by now.
    auto input = m_inputs ? m_inputs() : nullptr;
    if (!input)
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);
    m_audioInput = input;
    if (m_voiceProcessing)
        enableVoiceProcessing(*input, *m_probe);

    const AudioFormat format = input->inputFormat();
    if (!(format.sampleRate > 0) || format.channelCount == 0)
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);

    input->removeTap();
    auto feed = std::make_shared<MonoFeed>();
    std::weak_ptr<TapTarget> target = m_tapTarget;
    AudioProbe* probe = m_probe;
    input->installTap([target, probe, feed](const AudioBufferPtr& buffer) {
        probe->feed(*buffer);
        if (auto mono = feed->convert(buffer))
            if (auto t = target.lock())
                t->append(std::move(mono));
    });
    input->setConfigurationObserver([this] {
        m_probe->send({QStringLiteral("config")});
        scheduleRestart(configurationRestartDelay);
    });

    if (auto failed = input->start())
        return failed;
    m_probe->start(input, format);

    const double startTime = m_services.clock.mediaTime();
    const quint64 run = request->run();
    auto post = m_post.handle();
    m_task = m_recognizer->recognize(request, [this, post, run, startTime](const SpeechEngine::Result& result) {
        post([this, run, result, startTime] { handleResult(run, result, startTime); });
    });
    return std::nullopt;
}

void OnDeviceSpeechRecognizer::handleResult(quint64 run, const SpeechEngine::Result& result, double startTime)
{
    // Results of an older run are ignored.
    if (!m_request || m_request->run() != run)
        return;
    if (result.text && m_onPartial)
        m_onPartial(*result.text);
    if (!m_request || m_request->run() != run)
        return; // the callback stopped or restarted listening
    if (result.error) {
        m_probe->reportError(*result.error);
        if (result.error->isServiceOff()) {
            m_shouldRestart = false;
            m_pendingRestart.cancel();
            teardown();
            if (m_onFailure)
                m_onFailure(SpeechError::of(SpeechServiceError::dictationDisabled));
            return;
        }
        if (m_services.clock.mediaTime() - startTime < shortRun) {
            // A recogniser that fails at once is not restarted faster than once a second.
            teardown();
            scheduleRestart(errorRestartDelay);
        } else {
            restartNow();
        }
        return;
    }
    if (result.isFinal)
        restartNow();
}

void OnDeviceSpeechRecognizer::restartNow()
{
    if (!m_shouldRestart)
        return;
    m_pendingRestart.cancel();
    teardown();
    if (auto failed = startSession()) {
        m_probe->send({QStringLiteral("startFail"), firstCharacters(failed->description)});
        scheduleRestart(errorRestartDelay);
    }
}

void OnDeviceSpeechRecognizer::scheduleRestart(double delay)
{
    if (!m_shouldRestart)
        return;
    m_pendingRestart.schedule(m_services.scheduler, delay, [this] { restartNow(); });
}

void OnDeviceSpeechRecognizer::setVoiceProcessing(bool on)
{
    if (on == m_voiceProcessing)
        return;
    m_voiceProcessing = on;
    m_post([this] { scheduleRestart(voiceProcessingRestartDelay); });
}

void OnDeviceSpeechRecognizer::teardown()
{
    if (m_audioInput)
        m_audioInput->setConfigurationObserver({});
    m_probe->stop();
    if (m_audioInput) {
        if (m_audioInput->isRunning())
            m_audioInput->stop();
        m_audioInput->removeTap();
        m_audioInput.reset();
    }
    if (m_request)
        m_request->endAudio();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_request.reset();
    m_tapTarget->set(nullptr);
}

} // namespace lisorel
