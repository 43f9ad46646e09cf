#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace lisorel::test {

// Ends the test process with a message when the main thread stops answering:
// a thread asks it a question through its event loop and aborts when no answer
// comes within `limit`. A frozen program fails its test instead of hanging CI.
class FreezeWatchdog {
public:
    explicit FreezeWatchdog(std::chrono::seconds limit = std::chrono::seconds(10))
        : m_thread([this, limit] { watch(limit); })
    {
    }
    ~FreezeWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    FreezeWatchdog(const FreezeWatchdog&) = delete;
    FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const unsigned question = ++m_asked;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, question] {
                    {
                        std::lock_guard answer(m_mutex);
                        m_answered = question;
                    }
                    m_changed.notify_all();
                },
                Qt::QueuedConnection);
            if (!m_changed.wait_for(lock, limit, [&] { return m_stopping || m_answered == question; })) {
                std::fprintf(stderr, "FREEZE: the main thread did not answer within %lld s\n",
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
            // The next question once this one is answered, a little later.
            m_changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_stopping; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    unsigned m_asked = 0;
    unsigned m_answered = 0;
    std::thread m_thread; // last: starts once the rest is made
};

} // namespace lisorel::test
