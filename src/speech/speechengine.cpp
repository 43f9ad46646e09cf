/*
 * Carries audio from a capturing thread to a decoding one and results back. A request queues
 * buffers under one mutex, with one condition variable to wake take() and another for
 * waitUntilDecoded(). A result channel guards its handler with a mutex of its own, so that
 * cancel() can cut the handler off and then wake the request.
 */
#include "speech/speechengine.h"

#include <utility>

namespace lisorel {

void RecognitionRequest::placeReader(int offset)
{
    std::lock_guard guard(m_mutex);
    m_readerPlace = offset;
}

std::optional<int> RecognitionRequest::takeReaderPlace()
{
    std::lock_guard guard(m_mutex);
    return std::exchange(m_readerPlace, std::nullopt);
}

void RecognitionRequest::append(AudioBufferPtr buffer)
{
    if (!buffer)
        return;
    {
        std::lock_guard guard(m_mutex);
        if (m_ended)
            return;
        m_buffers.push_back(std::move(buffer));
        ++m_appended;
    }
    m_ready.notify_all();
}

void RecognitionRequest::endAudio()
{
    {
        std::lock_guard guard(m_mutex);
        m_ended = true;
    }
    m_ready.notify_all();
    m_decoded.notify_all();
}

bool RecognitionRequest::audioEnded() const
{
    std::lock_guard guard(m_mutex);
    return m_ended;
}

void RecognitionRequest::wake()
{
    {
        std::lock_guard guard(m_mutex);
        m_woken = true;
    }
    m_ready.notify_all();
}

bool RecognitionRequest::take(std::vector<AudioBufferPtr>& out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (m_buffers.empty()) {
        // Back for more with nothing left: whatever came before is decoded.
        m_decodedUpTo = m_appended;
        m_decoded.notify_all();
    }
    // m_woken is cleared only after the wait, so a wake() that came just before it still ends it.
    m_ready.wait_for(lock, timeout, [this] { return !m_buffers.empty() || m_ended || m_woken; });
    m_woken = false;
    while (!m_buffers.empty()) {
        out.push_back(std::move(m_buffers.front()));
        m_buffers.pop_front();
    }
    // Buffers queued before endAudio() come out together with false, so the caller still has those
    // to decode.
    return !m_ended;
}

bool RecognitionRequest::waitUntilDecoded(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Three buffers taken at once count as decoded when the next take() finds the queue empty and
    // sets m_decodedUpTo to 3.
    return m_decoded.wait_for(lock, timeout, [this] { return m_ended || m_decodedUpTo == m_appended; });
}

bool ResultChannel::deliver(const SpeechEngine::Result& result)
{
    // The handler runs under this lock, which makes cancel() wait for a call in progress; the
    // handler must therefore not call cancel() itself.
    std::lock_guard guard(m_mutex);
    if (m_cancelled)
        return false;
    if (m_handler)
        m_handler(result);
    return true;
}

void ResultChannel::cancel()
{
    {
        std::lock_guard guard(m_mutex);
        m_cancelled = true;
        m_handler = nullptr;
    }
    // Without this, a decoding thread waiting in take() would notice the cancellation only at its
    // timeout.
    if (m_request)
        m_request->wake();
}

bool ResultChannel::cancelled() const
{
    std::lock_guard guard(m_mutex);
    return m_cancelled;
}

std::unique_ptr<RecognitionTask> ResultChannel::task(std::shared_ptr<ResultChannel> channel)
{
    struct Task final : RecognitionTask {
        explicit Task(std::shared_ptr<ResultChannel> c) : channel(std::move(c)) {}
        ~Task() override { channel->cancel(); }
        void cancel() override { channel->cancel(); }
        std::shared_ptr<ResultChannel> channel;
    };
    return std::make_unique<Task>(std::move(channel));
}

} // namespace lisorel
