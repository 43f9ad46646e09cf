/*
 * Hands an existing file to the desktop, to be shown in its folder or opened. Both ways check the
 * file first and go through m_open, which reveal uses only when the file manager cannot be reached
 * or reports an error. The failure callback gets a text with the file's path, so the user can
 * still find the video by hand.
 */
#include "recording/desktopfiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace lisorel {

namespace {
bool isRegularFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

void tellFolderNotShown(const DesktopFiles::Failure& failed, const QString& file)
{
    if (failed)
        failed(QStringLiteral("Le dossier ne s'ouvre pas"),
               QStringLiteral("Aucun gestionnaire de fichiers de cet ordinateur n'a pu le montrer. Ta vidéo est ici : ")
                   + QDir::toNativeSeparators(file));
}
} // namespace

// An empty opener is replaced here, so m_open can be called without a check.
DesktopFiles::DesktopFiles(Opener open, QObject* parent)
    : QObject(parent), m_open(open ? std::move(open) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
}

DesktopFiles& DesktopFiles::shared()
{
    static DesktopFiles files;
    return files;
}

// True means only that the path was a file and the request was made; how it went comes through
// `revealed`, before the return without a session bus, later with one.
bool DesktopFiles::reveal(const QString& path, Failure failed)
{
    if (!isRegularFile(path))
        return false;
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!m_open(folder))
            tellFolderNotShown(failed, file);
        emit revealed(file, false);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs and a startup id, left empty here. Full encoding turns a space into
    // %20.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // The call does not block; without a reply within 5000 ms it ends as an error and the folder
    // is opened instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, folder, failed] {
        watcher->deleteLater();
        const bool shown = !watcher->isError();
        if (!shown && !m_open(folder))
            tellFolderNotShown(failed, file);
        emit revealed(file, shown);
    });
    return true;
}

// False has two meanings: `failed` is called when no program opened the file, but not when the
// path is no regular file.
bool DesktopFiles::play(const QString& path, Failure failed)
{
    if (!isRegularFile(path))
        return false;
    const QString file = QFileInfo(path).absoluteFilePath();
    if (m_open(QUrl::fromLocalFile(file)))
        return true;
    if (failed)
        failed(QStringLiteral("La vidéo ne s'ouvre pas"),
               QStringLiteral("Aucun programme de cet ordinateur ne sait l'ouvrir. Tu la trouveras ici : ")
                   + QDir::toNativeSeparators(file));
    return false;
}

} // namespace lisorel
