#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace lisorel {

// Posts work from any thread to an owner on the main thread that may be gone by
// then: once the owner detaches (in its destructor) posting does nothing, and
// work already posted is dropped with the owner.
class MainThreadPost {
    struct State {
        std::mutex mutex;
        QObject* owner = nullptr;
    };

public:
    explicit MainThreadPost(QObject* owner) : m_state(std::make_shared<State>()) { m_state->owner = owner; }
    ~MainThreadPost() { detach(); }
    MainThreadPost(const MainThreadPost&) = delete;
    MainThreadPost& operator=(const MainThreadPost&) = delete;

    // What other threads keep.
    class Handle {
    public:
        Handle() = default;
        // Runs `work` on the owner's thread, a turn of its event loop later.
        void operator()(std::function<void()> work) const
        {
            if (!m_state)
                return;
            std::lock_guard guard(m_state->mutex);
            if (m_state->owner)
                QMetaObject::invokeMethod(m_state->owner, std::move(work), Qt::QueuedConnection);
        }

    private:
        friend class MainThreadPost;
        explicit Handle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    Handle handle() const { return Handle(m_state); }
    void operator()(std::function<void()> work) const { handle()(std::move(work)); }
    void detach()
    {
        std::lock_guard guard(m_state->mutex);
        m_state->owner = nullptr;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace lisorel
