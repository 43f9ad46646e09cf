#pragma once

#include <QString>
#include <QtGlobal>

namespace lisorel {

// What tells one version of a file from the next: our atomic writes give each
// version a new inode, and the times and size change with any other write.
struct FileStamp {
    bool exists = false; // a regular file is there
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

} // namespace lisorel
