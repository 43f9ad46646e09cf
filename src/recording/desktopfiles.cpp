#include "recording/desktopfiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace lisorel {

namespace {
bool isRegularFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
} // namespace

DesktopFiles::DesktopFiles(Opener open, QObject* parent)
    : QObject(parent), m_open(open ? std::move(open) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
}

DesktopFiles& DesktopFiles::shared()
{
    static DesktopFiles files;
    return files;
}

bool DesktopFiles::reveal(const QString& path)
{
    if (!isRegularFile(path))
        return false;
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_open(folder);
        emit revealed(file, false);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, folder] {
        watcher->deleteLater();
        const bool shown = !watcher->isError();
        if (!shown)
            m_open(folder);
        emit revealed(file, shown);
    });
    return true;
}

bool DesktopFiles::play(const QString& path)
{
    if (!isRegularFile(path))
        return false;
    return m_open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace lisorel
