#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace lisorel::test {

// Ends the test process with a message when the main thread stops answering:
// a thread asks it a question through its event loop and aborts when no answer
// comes within `limit`. A frozen program fails its test instead of hanging CI.
class FreezeWatchdog {
public:
    explicit FreezeWatchdog(std::chrono::seconds limit = std::chrono::seconds(10))
        : m_state(std::make_shared<State>()), m_thread([state = m_state, limit] { watch(state, limit); })
    {
    }
    ~FreezeWatchdog()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->changed.notify_all();
        m_thread.join();
    }
    FreezeWatchdog(const FreezeWatchdog&) = delete;
    FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

private:
    // Shared with the questions posted to the main thread, which may be
    // answered after the watchdog is gone (by the next test's event loop).
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopping = false;
        unsigned asked = 0;
        unsigned answered = 0;
    };

    static void watch(const std::shared_ptr<State>& shared, std::chrono::seconds limit)
    {
        State& state = *shared;
        std::unique_lock lock(state.mutex);
        while (!state.stopping) {
            const unsigned question = ++state.asked;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak = std::weak_ptr<State>(shared), question] {
                    const std::shared_ptr<State> alive = weak.lock();
                    if (!alive)
                        return;
                    {
                        std::lock_guard answer(alive->mutex);
                        alive->answered = question;
                    }
                    alive->changed.notify_all();
                },
                Qt::QueuedConnection);
            if (!state.changed.wait_for(lock, limit, [&] { return state.stopping || state.answered == question; })) {
                std::fprintf(stderr, "FREEZE: the main thread did not answer within %lld s\n",
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
            // The next question once this one is answered, a little later.
            state.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return state.stopping; });
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread; // last: starts once the rest is made
};

} // namespace lisorel::test
