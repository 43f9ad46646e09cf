#pragma once

#include <functional>
#include <memory>

namespace lisorel {

// The thread a recognition engine decodes on: jobs run one after the other, in
// the order they were posted. Destroying it drops the jobs not begun and never
// waits for the running one: that job holds whatever it uses and finishes on
// its own (its engine tells it to end early), so closing a reading screen does
// not wait for a model being built.
class EngineThread {
public:
    EngineThread();
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void post(std::function<void()> job);

    // Waits for the threads of destroyed engines to end their last job; run
    // when the application quits (and at exit), never while it runs.
    static void finishAll();

    // The thread, its queue and its stop, shared with the thread itself.
    struct Control;

private:
    std::shared_ptr<Control> m_control;
};

} // namespace lisorel
