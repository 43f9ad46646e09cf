#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace lisorel {

// The takes of the process that are not over yet: a camera starting for one,
// a take being filmed, stopped or saved. Quitting waits until none is open,
// and first asks each to end at once without questions: a start is called off,
// a movie goes to the movies folder under its suggested name. Main thread.
class OpenTakes : public QObject {
    Q_OBJECT
public:
    // One open take; it closes when its last copy goes.
    class Take {
    public:
        ~Take();
        Take(const Take&) = delete;
        Take& operator=(const Take&) = delete;

        // What ends the take at once without questions, in the stage it is in
        // now; replaces the previous one. Called at once when the take is
        // already kept.
        void whenKept(std::function<void()> keep);
        // Ends this take without questions (its window closes); once.
        void keep();

    private:
        friend class OpenTakes;
        explicit Take(OpenTakes& takes) : m_takes(&takes) {}

        QPointer<OpenTakes> m_takes;
        std::function<void()> m_keep;
        bool m_kept = false;
    };

    explicit OpenTakes(QObject* parent = nullptr);
    ~OpenTakes() override;

    std::shared_ptr<Take> open();
    bool isEmpty() const { return m_open.empty(); }
    // Keeps every open take, and every one opened from now on, until
    // endKeepingAll.
    void keepAll();
    void endKeepingAll() { m_keepingAll = false; }
    bool keepingAll() const { return m_keepingAll; }

signals:
    // The last open take closed.
    void allClosed();

private:
    void close(Take* take);

    std::vector<Take*> m_open;
    bool m_keepingAll = false;
};

} // namespace lisorel
