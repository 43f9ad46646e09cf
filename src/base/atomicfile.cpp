/*
 * QSaveFile does the work: each checked step that fails copies its reason to `error` and returns
 * before the target is replaced.
 */
#include "base/atomicfile.h"

#include <QSaveFile>

namespace lisorel {

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error, FileAccess access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Done before any data is written, so private content does not first sit under wider
    // permissions.
    if (access == FileAccess::Private)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace lisorel
