/*
 * Starts and drives the programs of a session test: the relay, a Redis server and command-line
 * clients that speak one JSON object per line. The programs' output is gathered by signal
 * handlers, which run while waitUntil turns the event loop; the other waits are conditions on that
 * gathered output. A client keeps the lines it received in order, so a test can note a position,
 * send a command and look only at what came after. When the registered condition holds at the end,
 * relays and clients print what they recorded.
 */
#include "relaydriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace lisorel::test {

// Asks the condition before the deadline, so something already true succeeds even with no time
// left, and a last event still counts. The condition runs again after each batch of events and
// should be cheap and free of side effects that must happen once.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    // Sleeps until the programs write something, woken now and then to see the
    // deadline: a busy loop here would starve the programs on a loaded machine.
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

quint16 freePort()
{
    // The port is released when probe goes out of scope, so it is free on return but not reserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString relayProgram()
{
    // The environment variable wins over the build folder and is not checked for existence. An
    // empty result means there is no relay to test with.
    const QString fromEnvironment = qEnvironmentVariable("LISOREL_RELAY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QDirIterator it(QStringLiteral(LISOREL_BUILD_DIR), {QStringLiteral("lisorel-relay")}, QDir::Files | QDir::Executable,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

namespace {
std::function<bool()>& transcriptsWanted()
{
    static std::function<bool()> wanted;
    return wanted;
}

// The empty function is tested first, since calling it would throw; without a registered condition
// nothing is printed.
bool printTranscripts() { return transcriptsWanted() && transcriptsWanted()(); }

// Milliseconds since the first use, to tell when each line came.
const QElapsedTimer& testClock()
{
    // Shared by the clients, so the times in their transcripts can be compared with each other.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// Does nothing for a process that was never made or has already ended, so it can be called before
// each new start and in destructors.
void stop(std::unique_ptr<QProcess>& process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}
} // namespace

void printTranscriptsWhen(std::function<bool()> failed) { transcriptsWanted() = std::move(failed); }

RelayProcess::~RelayProcess()
{
    stop(m_process);
    // What it said helps tell a failure apart.
    if (m_process && printTranscripts())
        std::fprintf(stderr, "--- relay %u:\n%s\n", unsigned(m_port), qPrintable(m_output));
}

bool RelayProcess::start(quint16 port, const QString& redis, const QStringList& more)
{
    stop(m_process);
    m_process = std::make_unique<QProcess>();
    // The old output must go, or the address line of an earlier run would be taken for the new
    // one. Port 0 stands for not announced yet.
    m_output.clear();
    m_port = 0;
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)};
    if (!redis.isEmpty())
        arguments << QStringLiteral("--redis") << redis;
    arguments << more;
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process->readAll()); });
    m_process->start(relayProgram(), arguments);
    if (!m_process->waitForStarted(5000))
        return false;
    // The relay prints the address it listens on once it does; other lines (the
    // Redis it shares rooms through, say) also name 127.0.0.1, so only the
    // WebSocket address counts.
    static const QRegularExpression listening(QStringLiteral("wss?://127\\.0\\.0\\.1:(\\d+)/relais"));
    waitUntil([&] {
        // The whole output is searched each time, so a line that arrives in two pieces is still
        // found. The pattern needs /relais after the digits, so a port cut off halfway, 80 of
        // 8080, is not taken.
        const auto match = listening.match(m_output);
        if (match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
        // A relay that ends early, on a bad option for instance, stops the wait instead of using
        // up the ten seconds.
        return m_port != 0 || m_process->state() == QProcess::NotRunning;
    }, 10000);
    // It listens before it prints the line.
    return m_port != 0 && (port == 0 || m_port == port);
}

// Ends the relay at once, with no chance to say goodbye to its clients. The port and output are
// kept, so a restart on the same port can ask for it.
void RelayProcess::kill()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

// Asks the relay to end, so that it can close down in its own way, and gives it five seconds.
void RelayProcess::terminate()
{
    if (m_process) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

bool RelayProcess::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

// Names the plain scheme whatever options the relay was given; a relay over TLS needs its address
// built elsewhere, as CallRelay does.
QString RelayProcess::url() const { return QStringLiteral("ws://127.0.0.1:%1/relais").arg(m_port); }

RedisProcess::~RedisProcess() { stop(m_process); }

bool RedisProcess::start()
{
    // The port was free a moment ago; another program may take it first, in
    // which case this server stops at once and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        stop(m_process);
        m_port = freePort();
        m_output.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(m_process.get(), &QProcess::readyRead,
                         [this] { m_output += QString::fromUtf8(m_process->readAll()); });
        m_process->start(QStringLiteral("redis-server"),
                         {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--save"), QString(),
                          QStringLiteral("--appendonly"), QStringLiteral("no")});
        // A program that cannot be started will not start on another port either, so this gives up
        // without a further attempt.
        if (!m_process->waitForStarted(5000))
            return false;
        waitUntil([&] {
            return m_output.contains(QLatin1String("Ready to accept connections")) ||
                   m_process->state() == QProcess::NotRunning;
        }, 10000);
        // The wait also ends when the server stops or time runs out, so both conditions are asked
        // again. A failed attempt goes round the loop with a new port, and the next stop clears
        // away a server that hung.
        if (m_process->state() == QProcess::Running && m_output.contains(QLatin1String("Ready to accept connections")))
            return true;
    }
    return false;
}

QString RedisProcess::address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

Client::Client(QString name) : m_name(std::move(name)) {}

Client::~Client()
{
    if (printTranscripts()) {
        std::fprintf(stderr, "--- %s:\n", qPrintable(m_name));
        // m_lines and m_arrivals grow together, one entry each per line, so the same index serves
        // both.
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            std::fprintf(stderr, "%6lld %s\n", m_arrivals[i],
                         QJsonDocument(m_lines[i]).toJson(QJsonDocument::Compact).constData());
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // leaves the room like a user quitting
        // Three seconds to leave by itself, then it is killed, so no client outlives its object.
        if (!m_process->waitForFinished(3000))
            stop(m_process);
    }
}

bool Client::start(const QString& relayURL)
{
    m_process = std::make_unique<QProcess>();
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] {
        m_pending += m_process->readAllStandardOutput();
        qsizetype end;
        // Output comes in arbitrary pieces: one read can hold two lines and the start of a third,
        // which waits in m_pending for its newline. A line that is not a JSON object is stored as
        // an empty one and still takes up an index.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QJsonDocument::fromJson(m_pending.left(end)).object());
            m_arrivals.append(testClock().elapsed());
            m_pending.remove(0, end + 1);
        }
    });
    // Errors go straight to the test's own error output, so they cannot end up between the JSON
    // lines.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(LISOREL_SESSIONCTL), {});
    if (!m_process->waitForStarted(5000))
        return false;
    // Sent ahead of anything the caller writes, and the program reads in order, so it has the
    // relay and the name before a later command needs them.
    command(QStringLiteral("server"), {{QStringLiteral("url"), relayURL}});
    command(QStringLiteral("name"), {{QStringLiteral("name"), m_name}});
    return true;
}

void Client::command(const QString& cmd, QJsonObject fields)
{
    fields.insert(QStringLiteral("cmd"), cmd);
    // Compact JSON holds no raw newline, so the one added here marks the end of the command. The
    // fields are a copy, and a cmd among them would be replaced.
    m_process->write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
}

QList<QJsonObject> Client::events(const QString& event) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& line : m_lines) {
        if (line.value(QLatin1String("event")).toString() == event)
            found.append(line);
    }
    return found;
}

QJsonObject Client::lastState() const
{
    const auto states = events(QStringLiteral("state"));
    return states.isEmpty() ? QJsonObject() : states.last();
}

QJsonObject Client::waitFor(const QString& event, const std::function<bool(const QJsonObject&)>& pred, int ms, int from)
{
    const int index = waitForIndex(event, pred, ms, from);
    // An empty object means the time ran out, so callers test with isEmpty.
    return index < 0 ? QJsonObject() : m_lines[index];
}

int Client::waitForIndex(const QString& event, const std::function<bool(const QJsonObject&)>& pred, int ms, int from)
{
    int found = -1;
    waitUntil([&] {
        // Each pass starts again at from, so lines received before the call count if they lie at
        // or after it. To look for the next occurrence, pass the found index plus one; a negative
        // value means the beginning.
        for (qsizetype i = std::max(from, 0); i < m_lines.size(); ++i) {
            const QJsonObject& line = m_lines[i];
            // A missing pred accepts the first line with that event. A pred must not run the event
            // loop, because a line arriving then could move the list that line refers to.
            if (line.value(QLatin1String("event")).toString() == event && (!pred || pred(line))) {
                found = int(i);
                return true;
            }
        }
        return false;
    }, ms);
    return found;
}

// With from at 0 a state the client has long since left also matches; pass a mark taken before the
// action to wait for a new one.
QJsonObject Client::waitForState(const QString& state, int from, int ms)
{
    return waitFor(QStringLiteral("state"),
                   [&](const QJsonObject& line) { return line.value(QLatin1String("state")).toString() == state; }, ms,
                   from);
}

bool Client::sync()
{
    // The program reads its commands in order, and handles a frame as soon as it
    // logs it: the answer to this one comes after what those caused at once.
    const int from = mark();
    command(QStringLiteral("state"));
    return !waitFor(QStringLiteral("ok"), [](const QJsonObject& line) { return line.value(QLatin1String("cmd")) == QLatin1String("state"); },
                    15000, from)
                .isEmpty();
}

} // namespace lisorel::test
