/*
 * Runs an engine's jobs on a thread of its own and joins that thread later, without the engine
 * waiting. post() queues jobs under the control block's mutex and run() takes them out one at a
 * time until stopping is set. The destructor hands the block to a process-wide list, which joins
 * the threads already ended each time another block comes in and the rest in finish().
 */
#include "speech/enginethread.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace lisorel {

struct EngineThread::Control {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::atomic<bool> finished{false};
    std::thread thread;

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Tested before the queue is read, so jobs still waiting when the engine goes are
                // never begun.
                if (stopping)
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run with the mutex free, so post() and the destructor do not wait for a long job.
            job();
        }
        finished = true;
    }
};

namespace {

// The threads of destroyed engines, until they end.
struct Leftovers {
    std::mutex mutex;
    std::vector<std::shared_ptr<EngineThread::Control>> threads;

    ~Leftovers() { finish(); }

    void add(std::shared_ptr<EngineThread::Control> control);
    void finish();
};

Leftovers& leftovers()
{
    static Leftovers all;
    return all;
}

} // namespace

void Leftovers::add(std::shared_ptr<EngineThread::Control> control)
{
    std::vector<std::shared_ptr<EngineThread::Control>> ended;
    {
        std::lock_guard guard(mutex);
        // Those that have ended are joined now, which takes no time.
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->finished) {
                ended.push_back(std::move(*it));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        threads.push_back(std::move(control));
    }
    for (auto& c : ended)
        c->thread.join();
}

void Leftovers::finish()
{
    std::vector<std::shared_ptr<EngineThread::Control>> all;
    {
        std::lock_guard guard(mutex);
        // Swapped out under the lock and joined after it, so a long last job does not hold up
        // add(); a second call finds the list empty.
        all.swap(threads);
    }
    for (auto& c : all)
        if (c->thread.joinable())
            c->thread.join();
}

EngineThread::EngineThread() : m_control(std::make_shared<Control>())
{
    // The thread keeps its control block, so it may outlive this object.
    Control* control = m_control.get();
    // The thread holds a plain pointer: m_control, then the leftovers list, keeps the block alive
    // until the join.
    m_control->thread = std::thread([control] { control->run(); });
    // A static's initialiser runs once, so only the first engine made registers the quit routine.
    static const bool atQuit = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(&EngineThread::finishAll);
        return true;
    }();
    (void)atQuit;
}

EngineThread::~EngineThread()
{
    {
        std::lock_guard guard(m_control->mutex);
        m_control->stopping = true;
        m_control->jobs.clear();
    }
    m_control->ready.notify_all();
    leftovers().add(std::move(m_control));
}

void EngineThread::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_control->mutex);
        if (m_control->stopping)
            return;
        m_control->jobs.push_back(std::move(job));
    }
    m_control->ready.notify_all();
}

void EngineThread::finishAll() { leftovers().finish(); }

} // namespace lisorel
