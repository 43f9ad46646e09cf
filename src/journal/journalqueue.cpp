#include "journal/journalqueue.h"

namespace lisorel {

JournalQueue::JournalQueue()
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("lisorel.journal"));
    m_thread->start();
}

JournalQueue::~JournalQueue()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
}

void JournalQueue::enqueue(Job job)
{
    QMutexLocker lock(&m_mutex);
    m_jobs.push_back(std::move(job));
    m_wake.wakeOne();
}

void JournalQueue::waitForIdle()
{
    QMutexLocker lock(&m_mutex);
    while (m_busy || !m_jobs.empty())
        m_idle.wait(&m_mutex);
}

void JournalQueue::run()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (m_jobs.empty() && !m_stopping)
            m_wake.wait(&m_mutex);
        // Jobs still queued at exit are written first: they may be the quit snapshot.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A failed write is ignored like any other file error; the next job runs.
        }
        job = nullptr;
        lock.relock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.wakeAll();
    }
}

JournalQueue& JournalQueue::shared()
{
    static JournalQueue queue;
    return queue;
}

} // namespace lisorel
