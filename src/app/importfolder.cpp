/*
 * Stores the folder of a chosen file in the defaults and checks on reading that it still exists,
 * leaving a stale value stored and returning home instead.
 */
#include "app/importfolder.h"

#include <QDir>
#include <QFileInfo>

namespace lisorel {

QString ImportFolder::startFolder(const Defaults& defaults)
{
    const QString folder = defaults.string(folderKey).value_or(QString());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void ImportFolder::remember(Defaults& defaults, const QString& chosenFile)
{
    if (!chosenFile.isEmpty())
        defaults.setValue(folderKey, QFileInfo(chosenFile).absolutePath());
}

} // namespace lisorel
