#pragma once

// Drives real programs for the end-to-end suites: the relay (one or several
// instances, with a redis-server), and clients that are lisorel-sessionctl
// processes fed JSON-line commands.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lisorel::test {

// Runs the event loop until `done` holds or `ms` pass; tells whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms = 15000);

// A free TCP port on 127.0.0.1 (free a moment ago).
quint16 freePort();

// When `failed` holds as a program's driver goes, what that program wrote is
// printed to stderr, each client line with when it came: a failing test tells
// what happened.
void printTranscriptsWhen(std::function<bool()> failed);

// The relay program of this build, or empty when it was not built.
QString relayProgram();

class RelayProcess {
public:
    ~RelayProcess();
    // Starts `lisorel-relay --listen 127.0.0.1:<port>` (0: any free port) with
    // `--redis` when given and any `more` options, and waits for the port it prints.
    bool start(quint16 port = 0, const QString& redis = {}, const QStringList& more = {});
    void kill();      // SIGKILL: a crash
    void terminate(); // SIGTERM: a clean stop
    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString url() const;
    QString output() const { return m_output; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_output;
};

class RedisProcess {
public:
    ~RedisProcess();
    // Starts a redis-server on a free port, without saving anything, and waits
    // until it takes connections.
    bool start();
    QString address() const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_output;
};

// One lisorel-sessionctl process.
class Client {
public:
    explicit Client(QString name);
    ~Client();

    bool start(const QString& relayURL);
    // Sends one command line; `fields` gets "cmd".
    void command(const QString& cmd, QJsonObject fields = {});

    // Every line the program wrote, in order.
    const QList<QJsonObject>& lines() const { return m_lines; }
    QList<QJsonObject> events(const QString& event) const;
    QJsonObject lastState() const;
    // Waits for a line of this event kind after the first `from` lines that
    // matches `pred`; returns it (empty when none came).
    QJsonObject waitFor(const QString& event, const std::function<bool(const QJsonObject&)>& pred = {},
                        int ms = 15000, int from = 0);
    // The same, telling where that line is (-1 when none came).
    int waitForIndex(const QString& event, const std::function<bool(const QJsonObject&)>& pred = {}, int ms = 15000,
                     int from = 0);
    // Waits for a state line of this kind after the first `from` lines.
    QJsonObject waitForState(const QString& state, int from = 0, int ms = 15000);
    // Waits until the program has handled every command sent and every frame
    // whose line came so far: what those caused at once has been written by then.
    bool sync();
    int mark() const { return int(m_lines.size()); }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_lines;
    QList<qint64> m_arrivals; // when each line came, for the transcript a failure prints
};

} // namespace lisorel::test
