#pragma once

#include "session/sharedsession.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>

namespace lisorel {

// Drives a shared session from JSON-line commands and reports what it does as
// JSON lines: its states, the frames it exchanges and the signals a reading
// screen and a main window would get. Stands in for both, so that a recording
// for all is answered "ready" and followed by the local recording flag.
class SessionControl final : public QObject {
    Q_OBJECT
public:
    using Output = std::function<void(const QJsonObject& line)>;

    SessionControl(SharedSession& session, Output output, QObject* parent = nullptr);

    // One command line; a bad one is answered with an "error" line.
    void handleLine(const QByteArray& line);

    // The frame logger to put around the session's transports.
    TransportFactory loggingFactory(TransportFactory inner);

    // The session's visible state as one line.
    QJsonObject stateLine() const;

signals:
    void quitRequested();

private:
    void emitLine(const QString& event, QJsonObject fields = {});
    std::optional<QString> run(const QString& command, const QJsonObject& args);
    void watchSession();

    SharedSession& m_session;
    Output m_output;
    bool m_autoReady = true;
    bool m_showFrames = true;
    bool m_stateLinePending = false;
    SharedSession::ScreenRegistration m_screen;
};

} // namespace lisorel
