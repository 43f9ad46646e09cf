/*
 * Asks the local sound server for its default source through a private PulseAudio main loop driven
 * by hand on the calling thread, so the call blocks until there is an answer, a failure or the
 * deadline. The loop connects the context, sends one request once it is ready, and lets a callback
 * fill a local struct.
 */
#include "speech/pulsedefault.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>

namespace lisorel {

QString pulseDefaultSource()
{
    // The loop is freed on the last lines, after the context that uses its API.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Lisorel");
    struct Answer {
        bool done = false;
        QString name;
    } answer;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Both connecting and asking count against this one deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        bool asked = false;
        while (!answer.done && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation* op = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* a = static_cast<Answer*>(data);
                        if (info && info->default_source_name)
                            a->name = QString::fromUtf8(info->default_source_name);
                        // Set even when no name came, so that an empty answer ends the loop at
                        // once.
                        a->done = true;
                    },
                    &answer);
                if (op)
                    pa_operation_unref(op);
                else
                    break;
            }
            // The timeout is in microseconds: 50 ms at most per turn, so the deadline is looked at
            // again even when the server stays silent.
            if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer.name;
}

} // namespace lisorel
