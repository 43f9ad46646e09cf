#include "speech/speechengine.h"

namespace lisorel {

void RecognitionRequest::append(AudioBufferPtr buffer)
{
    if (!buffer)
        return;
    {
        std::lock_guard guard(m_mutex);
        if (m_ended)
            return;
        m_buffers.push_back(std::move(buffer));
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
    m_ready.wait_for(lock, timeout, [this] { return !m_buffers.empty() || m_ended || m_woken; });
    m_woken = false;
    while (!m_buffers.empty()) {
        out.push_back(std::move(m_buffers.front()));
        m_buffers.pop_front();
    }
    return !m_ended;
}

} // namespace lisorel
