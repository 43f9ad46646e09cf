#include "relaydriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace lisorel::test {

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString relayProgram()
{
    const QString fromEnvironment = qEnvironmentVariable("LISOREL_RELAY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QDirIterator it(QStringLiteral(LISOREL_BUILD_DIR), {QStringLiteral("lisorel-relay")}, QDir::Files | QDir::Executable,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

namespace {
void stop(std::unique_ptr<QProcess>& process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}
} // namespace

RelayProcess::~RelayProcess() { stop(m_process); }

bool RelayProcess::start(quint16 port, const QString& redis, const QStringList& more)
{
    stop(m_process);
    m_process = std::make_unique<QProcess>();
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
    // The relay prints the port it took: after the address, after "port", or alone
    // on its line.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")),
        QRegularExpression(QStringLiteral("port\\D{0,3}(\\d+)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s*$"), QRegularExpression::MultilineOption),
    };
    const bool found = waitUntil([&] {
        for (const QRegularExpression& pattern : patterns) {
            const auto match = pattern.match(m_output);
            if (match.hasMatch() && match.captured(1).toUInt() > 0 && match.captured(1).toUInt() < 65536) {
                m_port = quint16(match.captured(1).toUInt());
                break;
            }
        }
        return m_port != 0 || m_process->state() == QProcess::NotRunning;
    }, 10000);
    if (!found || m_port == 0)
        return false;
    if (port != 0 && m_port != port)
        m_port = port;
    // Ready once it accepts connections.
    return waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, 10000);
}

void RelayProcess::kill()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void RelayProcess::terminate()
{
    if (m_process) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

bool RelayProcess::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString RelayProcess::url() const { return QStringLiteral("ws://127.0.0.1:%1/relais").arg(m_port); }

RedisProcess::~RedisProcess() { stop(m_process); }

bool RedisProcess::start()
{
    m_port = freePort();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("redis-server"),
                     {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--save"), QString(), QStringLiteral("--appendonly"), QStringLiteral("no")});
    if (!m_process->waitForStarted(5000))
        return false;
    return waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, 10000);
}

QString RedisProcess::address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

Client::Client(QString name) : m_name(std::move(name)) {}

Client::~Client()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // leaves the room like a user quitting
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
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QJsonDocument::fromJson(m_pending.left(end)).object());
            m_pending.remove(0, end + 1);
        }
    });
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(LISOREL_SESSIONCTL), {});
    if (!m_process->waitForStarted(5000))
        return false;
    command(QStringLiteral("server"), {{QStringLiteral("url"), relayURL}});
    command(QStringLiteral("name"), {{QStringLiteral("name"), m_name}});
    return true;
}

void Client::command(const QString& cmd, QJsonObject fields)
{
    fields.insert(QStringLiteral("cmd"), cmd);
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
    QJsonObject found;
    waitUntil([&] {
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            const QJsonObject& line = m_lines[i];
            if (line.value(QLatin1String("event")).toString() == event && (!pred || pred(line))) {
                found = line;
                return true;
            }
        }
        return false;
    }, ms);
    return found;
}

QJsonObject Client::waitForState(const QString& state, int ms)
{
    QJsonObject found;
    waitUntil([&] {
        const QJsonObject last = lastState();
        if (last.value(QLatin1String("state")).toString() == state)
            found = last;
        return !found.isEmpty();
    }, ms);
    return found;
}

} // namespace lisorel::test
