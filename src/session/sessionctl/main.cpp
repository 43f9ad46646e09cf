// lisorel-sessionctl: the real shared session over the real WebSocket
// transport, driven by JSON-line commands on standard input; what it does is
// written as JSON lines on standard output. Settings live in memory only.
#include "base/clock.h"
#include "base/defaults.h"
#include "base/qtscheduler.h"
#include "session/sessionctl/sessioncontrol.h"
#include "session/websockettransport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lisorel-sessionctl"));

    lisorel::MemoryDefaults defaults;
    const lisorel::Services services{lisorel::SystemClock::shared(), lisorel::QtScheduler::shared(), defaults};
    auto write = [](const QJsonObject& line) {
        const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };

    // The control's frame logger wraps the transports, so the session is made
    // with a factory that reaches the control once it exists.
    lisorel::SessionControl* control = nullptr;
    const lisorel::TransportFactory inner = lisorel::WebSocketTransport::factory(services.scheduler);
    lisorel::TransportFactory logging;
    lisorel::SharedSession session(services, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                   [&] { return logging(); });
    lisorel::SessionControl sessionControl(session, write);
    control = &sessionControl;
    logging = control->loggingFactory(inner);
    QObject::connect(control, &lisorel::SessionControl::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // End of input: leave as a user closing the program would, and give
            // the "leave" a moment to go out.
            input.setEnabled(false);
            session.leave();
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            control->handleLine(line);
        }
    });

    write(control->stateLine());
    return app.exec();
}
