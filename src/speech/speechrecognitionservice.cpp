/*
 * Queues a grant on the context's event loop; `done` never runs if the context is destroyed first.
 */
#include "speech/speechrecognitionservice.h"

#include <QObject>

namespace lisorel {

void requestSpeechAuthorization(QObject* context, std::function<void(std::optional<SpeechError>)> done)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
}

} // namespace lisorel
