#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace lisorel::test {

// Chromium's switches for tests, set before the first web view: fake camera and
// microphone (the permission is still asked of the application), candidates on
// loopback, and the certificates tests make. As root Chromium needs its sandbox off.
inline void useTestWebEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream --allow-loopback-in-peer-connection "
                                              "--ignore-certificate-errors");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Runs the event loop (and `turn`, the manual main queue) until `condition` holds.
inline bool spinUntil(const std::function<bool()>& condition, int milliseconds = 30000,
                      const std::function<void()>& turn = {})
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (turn)
            turn();
    }
    return true;
}

// The value of a script run in the page's main frame.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, const std::function<void()>& turn = {})
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    spinUntil([&] { return result->has_value(); }, 30000, turn);
    return result->value_or(QVariant());
}

// How many of the call page's connections with other members are up.
inline int connectedCallPeers(QWebEnginePage* page, const std::function<void()>& turn = {})
{
    return evaluate(page, QStringLiteral("document.querySelectorAll('.tile[data-peer][data-state=\"connected\"]').length"),
                    turn)
        .toInt();
}

} // namespace lisorel::test
