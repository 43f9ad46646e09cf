#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

namespace lisorel {

// One serial worker thread ("lisorel.journal") on which every journal file is
// written, so that snapshots and final writes never interleave. A job that
// throws is dropped; the thread keeps serving the next ones.
class JournalQueue {
public:
    using Job = std::function<void()>;

    JournalQueue();
    ~JournalQueue();
    JournalQueue(const JournalQueue&) = delete;
    JournalQueue& operator=(const JournalQueue&) = delete;

    void enqueue(Job job);
    // Returns once every job queued before the call has run.
    void waitForIdle();

    static JournalQueue& shared();

private:
    void run();

    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace lisorel
