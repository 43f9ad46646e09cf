#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace lisorel {

// Work still running when the event loop ends is finished before the application
// object goes: Qt itself waits for it only once most of the application is gone,
// when the work's text documents and fonts can no longer be made. Main thread.
inline void finishBackgroundWorkBeforeQuitting()
{
    static bool connected = false;
    if (std::exchange(connected, true))
        return;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { QThreadPool::globalInstance()->waitForDone(); });
}

// Runs `work` on a thread of the process's pool, then hands its result to `done`
// on the main thread, unless `context` is gone by then (the result is dropped).
// Work that takes long (reading and converting a large text) runs here so that
// the windows keep painting meanwhile; a quit waits for it.
template <class Work, class Done>
void runInBackground(QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&>;
    finishBackgroundWorkBeforeQuitting();
    // Read on the main thread only; the application outlives the pool's work.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, result]() mutable {
                if (guard)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace lisorel
