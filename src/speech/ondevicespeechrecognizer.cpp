/*
 * Runs listening sessions one after another and passes their partial text to the caller.
 * startSession() makes a numbered request, points the audio tap at it, starts the audio and then
 * the recognition task. Results come back through a queued post to handleResult(), which ignores
 * those of any run but the current one and decides whether to stop, restart at once or restart
 * after a delay. teardown() ends a run and must come before the next startSession().
 */
#include "speech/ondevicespeechrecognizer.h"

#include "speech/monofeed.h"

#include <mutex>
#include <utility>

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
    // The request is copied under the lock and fed outside it, so set() never waits for an append.
    // A buffer may therefore still reach the old request just after a swap.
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

OnDeviceSpeechRecognizer::OnDeviceSpeechRecognizer(Services services, SpeechEngineFactory engines,
                                                   AudioInputFactory inputs, QObject* parent)
    : RecognizerBase(services, std::move(engines), std::move(inputs), parent),
      m_tapTarget(std::make_shared<TapTarget>())
{
}

OnDeviceSpeechRecognizer::~OnDeviceSpeechRecognizer()
{
    // Detached first, so that no further result is posted to an object being destroyed.
    m_post.detach();
    m_shouldRestart = false;
    m_pendingRestart.cancel();
    teardown();
}

// Also 0 between runs, since teardown() drops the request.
quint64 OnDeviceSpeechRecognizer::currentRun() const { return m_request ? m_request->run() : 0; }

void OnDeviceSpeechRecognizer::placeReader(int offset)
{
    if (m_request)
        m_request->placeReader(offset);
    else
        m_readerPlace = offset;
}

void OnDeviceSpeechRecognizer::start(HeardText onText, StartDone done)
{
    m_onPartial = std::move(onText);
    beginStart(std::move(done), [this] {
        m_shouldRestart = true;
        return startSession();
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
    auto request = std::make_shared<RecognitionRequest>(++m_runs, vocabulary());
    // A place kept for the next run is used once; later runs do not start from it again.
    if (m_readerPlace)
        request->placeReader(*std::exchange(m_readerPlace, std::nullopt));
    m_request = request;
    // Set before the audio starts, so the first buffers already find their request.
    m_tapTarget->set(request);

    // A new feed for each run, so no resampling state passes from one run to the next. The sink
    // holds the tap target weakly and does not keep it alive.
    auto feed = std::make_shared<MonoFeed>();
    std::weak_ptr<TapTarget> target = m_tapTarget;
    auto sink = [target, feed](const AudioBufferPtr& buffer) {
        if (auto mono = feed->convert(buffer))
            if (auto t = target.lock())
                t->append(std::move(mono));
    };
    if (auto failed = startAudio(std::move(sink)))
        return failed;

    const double startTime = m_services.clock.mediaTime();
    const quint64 run = request->run();
    auto post = m_post.handle();
    // The callback only posts; members are touched later, on the owner's thread. As the post is
    // queued, m_task is set before any result is handled.
    m_task = m_engine->recognize(request, [this, post, run, startTime](const SpeechEngine::Result& result) {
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
        // An error 0.4 s into the run waits for the delay; one after 5 s restarts at once.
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

// The whole run is replaced, not just its audio: the new request has a higher number, so late
// results of the old one are ignored.
std::optional<SpeechError> OnDeviceSpeechRecognizer::restartAudioSide()
{
    teardown();
    return startSession();
}

// Audio ends first, then the request is told, then the task is cancelled. Can be called when
// nothing runs, as after a failed start.
void OnDeviceSpeechRecognizer::teardown()
{
    m_audio.teardown();
    if (m_request)
        m_request->endAudio();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_request.reset();
    m_tapTarget->set(nullptr);
}

} // namespace lisorel
