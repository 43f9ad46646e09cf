/*
 * Runs a pulseaudio process on a Unix socket in a temporary folder and drives it with command-line
 * tools: pactl loads and unloads modules, paplay plays files. start() has to succeed before the
 * calls that talk to the server, and it publishes the socket through PULSE_SERVER for PulseAudio
 * clients in this process. The module index printed by pactl is kept under the source or sink
 * name, which is how a module is found again for unloading. The free functions read the default
 * source through PulseAudioInput and produce French speech files with espeak-ng and sox.
 */
#include "pulseserver.h"

#include "speech/pulseaudioinput.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

namespace lisorel::test {

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    // SIGTERM first, SIGKILL if the server is still there after three seconds. m_dir is declared
    // before m_server and so destroyed after it: the folder outlasts the process using it.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(1000);
        }
    }
}

void PulseServer::kill()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    // These indices belong to the dead server. The next one numbers its modules afresh, so an old
    // index could unload the wrong module.
    m_modules.clear();
    // A killed server does not remove its socket, and start() takes this file as the first sign of
    // readiness.
    QFile::remove(socketPath());
}

QString PulseServer::socketPath() const { return m_dir.filePath(QStringLiteral("native")); }

QString PulseServer::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
        return QStringLiteral("pulseaudio is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString script = m_dir.filePath(QStringLiteral("server.pa"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the server script");
    // With -n the default script is not loaded, so this is the one module at startup. Anonymous
    // access spares clients the authentication cookie.
    file.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" + socketPath().toUtf8() + "\n");
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Runtime and state files go to the temporary folder, apart from those of the user's own
    // server.
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.path());
    // Off the session bus, so that servers of tests running side by side do not
    // compete for the server's bus name.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with the test process, even one that aborts (a freeze
    // watchdog) or crashes.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without daemonizing, the server stays a direct child, so m_server's state, its signals and
    // the death signal concern the server itself. The idle time of -1 keeps it alive while no
    // client is connected.
    m_server.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                             QStringLiteral("--log-level=error"), QStringLiteral("-F"), script});
    if (!m_server.waitForStarted(5000))
        return QStringLiteral("pulseaudio did not start");
    qputenv("PULSE_SERVER", ("unix:" + socketPath()).toUtf8());
    // The deadline is looked at between tries, and one pactl call may take five seconds, so the
    // wait can run past ten.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_server.state() == QProcess::NotRunning)
            return QStringLiteral("pulseaudio stopped at once");
        // The socket file can appear before the server answers, hence both checks.
        if (QFileInfo::exists(socketPath()) && pactl({QStringLiteral("info")}))
            return {};
        QThread::msleep(50);
    }
    return QStringLiteral("pulseaudio does not answer");
}

std::optional<QByteArray> PulseServer::pactl(const QStringList& arguments) const
{
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), QStringLiteral("unix:") + socketPath()} + arguments);
    // waitForFinished() is also false when pactl could not be started. A success that prints
    // nothing still returns a value, an empty array, which the has_value() callers count on.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

QString PulseServer::addPipeSource(const QString& name, const QString& format, int rate, int channels)
{
    const QString fifo = m_dir.filePath(name + QStringLiteral(".fifo"));
    // The module makes the FIFO itself.
    ::unlink(QFile::encodeName(fifo).constData());
    const auto index = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                              QStringLiteral("source_name=") + name, QStringLiteral("file=") + fifo,
                              QStringLiteral("format=") + format, QStringLiteral("rate=%1").arg(rate),
                              QStringLiteral("channels=%1").arg(channels)});
    if (!index)
        return {};
    // load-module prints the new index with a line end: "23\n" is stored as "23". Sources and
    // sinks share this map, so a name used twice keeps just the later index.
    m_modules.insert(name, QString::fromUtf8(index->trimmed()));
    return fifo;
}

bool PulseServer::addNullSink(const QString& name, const QString& format, int rate, int channels)
{
    const auto index = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=") + name, QStringLiteral("format=") + format,
                              QStringLiteral("rate=%1").arg(rate), QStringLiteral("channels=%1").arg(channels)});
    if (!index)
        return false;
    m_modules.insert(name, QString::fromUtf8(index->trimmed()));
    return true;
}

bool PulseServer::addRemapSource(const QString& name, const QString& master)
{
    // The master must already exist. PulseAudio names a sink's monitor after the sink: for a sink
    // "voix", the master is "voix.monitor".
    const auto index = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("source_name=") + name, QStringLiteral("master=") + master});
    if (!index)
        return false;
    m_modules.insert(name, QString::fromUtf8(index->trimmed()));
    return true;
}

bool PulseServer::setDefaultSource(const QString& name)
{
    return pactl({QStringLiteral("set-default-source"), name}).has_value();
}

bool PulseServer::unloadModuleOf(const QString& name)
{
    // take() forgets the name before pactl runs, so a second call, like one for an unknown name,
    // returns false without asking the server.
    const QString index = m_modules.take(name);
    return !index.isEmpty() && pactl({QStringLiteral("unload-module"), index}).has_value();
}

// The caller owns the process and has to keep it until the sound ends, since destroying a QProcess
// kills its program.
std::unique_ptr<QProcess> PulseServer::play(const QString& sink, const QString& file) const
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("paplay"), {QStringLiteral("-s"), QStringLiteral("unix:") + socketPath(),
                                        QStringLiteral("-d"), sink, file});
    p->waitForStarted(5000);
    return p;
}

bool defaultIs(const QByteArray& name)
{
    const auto source = PulseAudioInput::defaultSource();
    return source && source->name == name;
}

QString speakFrench(const QString& text, const QString& path, int rate, int channels, int wordsPerMinute)
{
    // espeak-ng writes at its own rate into a file beside the target, "a.wav.espeak.wav" for
    // "a.wav", and sox converts from there.
    const QString raw = path + QStringLiteral(".espeak.wav");
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-s"),
                                               QString::number(wordsPerMinute), QStringLiteral("-w"), raw, text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    QProcess sox;
    // Options between sox's input and output files describe the output: here 16-bit samples at the
    // requested rate and channel count.
    sox.start(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                      QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    QFile::remove(raw);
    return path;
}

} // namespace lisorel::test
