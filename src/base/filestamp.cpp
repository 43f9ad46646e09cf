#include "base/filestamp.h"

#include <QFile>

#include <sys/stat.h>

namespace lisorel {

FileStamp FileStamp::of(const QString& path)
{
    struct stat st {};
    // Only a file counts: a folder in its place is no version of it.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true,
            quint64(st.st_dev),
            quint64(st.st_ino),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

} // namespace lisorel
