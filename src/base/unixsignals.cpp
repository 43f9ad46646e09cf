#include "base/unixsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lisorel {

namespace {

int g_pipe[2] = {-1, -1};
// Set by the first signal, cleared when an event loop runs again after the quit.
volatile std::sig_atomic_t g_quitting = 0;

// Only async-signal-safe calls here: the event loop does the rest.
void onSignal(int signal)
{
    if (g_quitting) {
        // Quitting takes too long for the user: end now, the usual way.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        ::raise(signal);
        return;
    }
    g_quitting = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void installQuitOnTerminationSignals()
{
    auto* app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    // Posted once the loop has ended, so it runs only if an event loop starts again.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                     [] { QTimer::singleShot(0, [] { g_quitting = 0; }); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal or an ended login session sends SIGHUP: the same orderly quit.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace lisorel
