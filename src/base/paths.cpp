/*
 * Appends the Lisorel folder to the per-user data or config location and makes sure it exists
 * before handing out its path; an empty string means that no such folder could be had.
 */
#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace lisorel {

bool ensurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    // Also reached when the folder already existed, so wider permissions on it are narrowed again
    // at each call.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

namespace {
QString folderIn(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return {};
    const QString path = base + QStringLiteral("/Lisorel");
    return ensurePrivateFolder(path) ? path : QString();
}
} // namespace

QString appSupportFolder() { return folderIn(QStandardPaths::GenericDataLocation); }
QString configFolder() { return folderIn(QStandardPaths::GenericConfigLocation); }

} // namespace lisorel
