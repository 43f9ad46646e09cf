/*
 * Finds a likely reason for a failed write by examining the target's folder, then words it in
 * French. The checks run from the most basic to the most specific and the first that matches wins,
 * so a missing folder is never reported as a lack of permission. They describe the disk at the
 * time of the call, not at the time of the failure.
 */
#include "base/writeproblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>
#include <unistd.h>

namespace lisorel {

namespace {

QString quoted(const QString& path) { return QStringLiteral("« ") + QDir::toNativeSeparators(path) + QStringLiteral(" »"); }

} // namespace

WriteProblem diagnoseWriteProblem(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        return WriteProblem::FolderMissing;
    if (!folderInfo.isDir())
        return WriteProblem::NotAFolder;
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs disk {};
    // If the call itself fails, both disk checks are skipped and the permission check still runs.
    if (::statvfs(native.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return WriteProblem::ReadOnlyDisk;
        // Counts the blocks open to ordinary users, so it can reach 0 while some remain reserved
        // for root.
        if (disk.f_bavail == 0)
            return WriteProblem::DiskFull;
    }
    // Creating a file in a folder takes both the right to write in it and the right to pass
    // through it.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return WriteProblem::NoPermission;
    if (file.exists() && file.isDir())
        return WriteProblem::NotAFile;
    return WriteProblem::Other;
}

QString writeProblemText(WriteProblem problem, const QString& path)
{
    const QFileInfo file(path);
    const QString folder = quoted(file.absolutePath());
    switch (problem) {
    case WriteProblem::FolderMissing:
        return QStringLiteral("le dossier ") + folder + QStringLiteral(" n'existe pas et n'a pas pu être créé");
    case WriteProblem::NotAFolder:
        return folder + QStringLiteral(" n'est pas un dossier");
    case WriteProblem::ReadOnlyDisk:
        return QStringLiteral("le disque du dossier ") + folder + QStringLiteral(" est en lecture seule");
    case WriteProblem::DiskFull:
        return QStringLiteral("le disque du dossier ") + folder + QStringLiteral(" est plein");
    case WriteProblem::NoPermission:
        return QStringLiteral("tu n'as pas le droit d'écrire dans le dossier ") + folder;
    case WriteProblem::NotAFile:
        return quoted(file.absoluteFilePath()) + QStringLiteral(" est un dossier et non un fichier");
    case WriteProblem::Other:
        break;
    }
    // Outside the switch, so that a text is returned for Other too.
    return QStringLiteral("l'écriture dans le dossier ") + folder + QStringLiteral(" a échoué");
}

QString writeProblemText(const QString& path) { return writeProblemText(diagnoseWriteProblem(path), path); }

} // namespace lisorel
