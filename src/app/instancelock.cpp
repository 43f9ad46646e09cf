#include "app/instancelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lisorel {

namespace {

// The whole conversation: a later launch asks, the running copy answers. A
// launch with files sends kImportRequest, then each path percent-encoded on
// a line of its own, then an empty line.
constexpr char kRequest[] = "fenetre\n";
constexpr char kImportRequest[] = "importer\n";
constexpr char kAnswer[] = "ok\n";
constexpr qint64 kLongestLine = 64;
// A request longer than this is not one of ours.
constexpr qsizetype kLongestRequest = 1 << 20;

QByteArray requestFor(const QStringList& files)
{
    if (files.isEmpty())
        return kRequest;
    QByteArray request = kImportRequest;
    for (const QString& file : files)
        request += QUrl::toPercentEncoding(file) + '\n';
    return request + '\n';
}

// The files of a whole request; none while it is not whole. `valid` false: not
// one of ours.
std::optional<QStringList> filesOfRequest(const QByteArray& request, bool& valid)
{
    valid = true;
    if (request == kRequest)
        return QStringList();
    if (!request.startsWith(kImportRequest)) {
        valid = QByteArray(kRequest).startsWith(request) || QByteArray(kImportRequest).startsWith(request);
        return std::nullopt;
    }
    if (!request.endsWith("\n\n"))
        return std::nullopt;
    QStringList files;
    const QByteArray body = request.mid(qsizetype(sizeof kImportRequest) - 1);
    for (const QByteArray& line : body.split('\n'))
        if (!line.isEmpty())
            files.append(QUrl::fromPercentEncoding(line));
    return files;
}

// The folder's one name, whether it exists yet or not: its deepest existing
// folder with every link resolved, then the rest of the path as written (what
// does not exist yet holds no link).
QString canonicalFolder(const QString& folder)
{
    QString existing = QFileInfo(folder).absoluteFilePath();
    QString rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest);
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        const QString last = existing.mid(slash + 1);
        rest = rest.isEmpty() ? last : last + QLatin1Char('/') + rest;
        existing.truncate(slash);
    }
}

} // namespace

InstanceLock::InstanceLock(const QString& dataFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
{
    QString runtime = runtimeFolder;
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString base = runtime + QStringLiteral("/lisorel-") + QString::fromLatin1(key);
    m_lockPath = base + QStringLiteral(".lock");
    m_socketPath = base + QStringLiteral(".socket");
}

InstanceLock::~InstanceLock()
{
    if (m_server)
        m_server->close();
    // Closing the file releases the lock; the kernel does it too when the process dies.
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

QString InstanceLock::defaultDataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Lisorel");
}

QString InstanceLock::unreachableTitle() { return QStringLiteral("Lisorel est déjà ouvert"); }

QString InstanceLock::unreachableText()
{
    return QStringLiteral(
        "Lisorel est déjà ouvert sur ce compte, mais il ne répond pas. Attends qu'il réponde, ou ferme-le, puis "
        "relance Lisorel. Il ne s'ouvre pas une deuxième fois, pour que tes textes et tes enregistrements ne soient "
        "pas écrits par deux programmes à la fois.");
}

InstanceLock::Claim InstanceLock::claim(std::chrono::milliseconds wait) { return claim(QStringList(), wait); }

InstanceLock::Claim InstanceLock::claim(const QStringList& files, std::chrono::milliseconds wait)
{
    const QByteArray request = requestFor(files);
    const QDeadlineTimer deadline(wait);
    for (;;) {
        if (tryLock()) {
            listen();
            return Claim::First;
        }
        // Without a lock file there is no guard to keep: run as before.
        if (!m_lockable)
            return Claim::First;
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (askRunningCopy(request, left))
            return Claim::HandedOver;
        // The running copy may be starting (not listening yet) or ending (its
        // lock about to go): try both again until the time is up.
        if (deadline.hasExpired())
            return Claim::Unreachable;
        QThread::msleep(50);
    }
}

bool InstanceLock::tryLock()
{
    if (m_lockFile < 0) {
        m_lockFile = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFile < 0) {
            qWarning("Lisorel: pas de verrou possible dans %s (%s)", qPrintable(m_lockPath), strerror(errno));
            m_lockable = false;
            return false;
        }
    }
    // A lock the kernel holds for the open file: it goes with the process,
    // whatever way the process ends, so no lock is ever left stale.
    return ::flock(m_lockFile, LOCK_EX | LOCK_NB) == 0;
}

bool InstanceLock::askRunningCopy(const QByteArray& request, std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1))))
        return false;
    socket.write(request);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    return socket.readLine(kLongestLine) == kAnswer;
}

void InstanceLock::listen()
{
    m_server = new QLocalServer(this);
    // Only this user may connect (the runtime folder is private too).
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qWarning("Lisorel: une relance ne pourra pas ouvrir de fenêtre ici (%s)", qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto* received = new QByteArray;
            connect(peer, &QObject::destroyed, [received] { delete received; });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
                *received += peer->readAll();
                bool valid = true;
                const std::optional<QStringList> files = filesOfRequest(*received, valid);
                if (!valid || received->size() > kLongestRequest) {
                    peer->abort(); // not one of ours
                    return;
                }
                if (!files)
                    return;
                received->clear();
                peer->write(kAnswer);
                peer->disconnectFromServer();
                emit windowRequested(*files);
            });
        }
    });
}

} // namespace lisorel
