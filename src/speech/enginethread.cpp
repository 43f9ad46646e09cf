#include "speech/enginethread.h"

namespace lisorel {

EngineThread::EngineThread() : m_thread([this] { run(); }) {}

EngineThread::~EngineThread()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_ready.notify_all();
    m_thread.join();
}

void EngineThread::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_all();
}

void EngineThread::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace lisorel
