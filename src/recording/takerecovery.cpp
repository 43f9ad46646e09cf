#include "recording/takerecovery.h"

#include "engine/savedestination.h"
#include "engine/takenaming.h"
#include "recording/recordingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace lisorel {

namespace {

bool readable(const QString& path)
{
    QFile file(path);
    char byte = 0;
    return file.open(QIODevice::ReadOnly) && file.read(&byte, 1) == 1;
}

// The last entry whose movie is `path`.
std::optional<QUuid> entryOf(const RecordingsStore& library, const QString& path)
{
    const auto& items = library.items();
    const auto it = std::find_if(items.rbegin(), items.rend(), [&](const Recording& r) {
        return r.filePath && QFileInfo(*r.filePath).absoluteFilePath() == path;
    });
    return it == items.rend() ? std::nullopt : std::optional<QUuid>(it->id);
}

// Hidden beside the movie: the folder lists its movies only.
QString lockPathOf(const QString& movie)
{
    const QFileInfo info(movie);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// A kernel lock on a movie's lock file: it goes with the open file, whatever
// way the process ends, so none is ever left stale.
class MovieLock {
public:
    explicit MovieLock(const QString& movie)
        : m_path(lockPathOf(movie)),
          m_fd(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0) {
            qWarning("Lisorel: pas de verrou possible pour %s (%s)", qPrintable(m_path), std::strerror(errno));
            return;
        }
        m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        m_heldElsewhere = !m_locked && errno == EWOULDBLOCK;
    }
    MovieLock(const MovieLock&) = delete;
    MovieLock& operator=(const MovieLock&) = delete;
    ~MovieLock()
    {
        if (m_fd < 0)
            return;
        // Ours to remove only while we hold it.
        if (m_locked)
            ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
    }
    // False: another copy holds the movie, or the folder allows no lock.
    bool locked() const { return m_locked; }
    // Another copy holds it; false where no lock can be made at all.
    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    bool m_heldElsewhere = false;
};

struct HeldMovie {
    QString movie;
    std::unique_ptr<MovieLock> lock;
};

// This process's takes, kept until their movie has left the takes folder.
std::vector<HeldMovie>& heldMovies()
{
    static std::vector<HeldMovie> held;
    return held;
}

} // namespace

bool holdTakeMovie(const QString& movie)
{
    std::vector<HeldMovie>& held = heldMovies();
    // An earlier take's movie that is gone was saved or abandoned.
    std::erase_if(held, [](const HeldMovie& h) { return !QFileInfo::exists(h.movie); });
    auto lock = std::make_unique<MovieLock>(movie);
    if (!lock->locked())
        return false;
    held.push_back({movie, std::move(lock)});
    return true;
}

QString recoveredTakeTitle() { return QStringLiteral("Prise retrouvée"); }

void recoverLeftTakes(RecordingsStore& library, const QString& takesFolder)
{
    if (takesFolder.isEmpty())
        return;
    const QFileInfoList movies =
        QDir(takesFolder).entryInfoList({QStringLiteral("*.mov")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& listed : movies) {
        const QString path = listed.absoluteFilePath();
        // A running copy films it or waits for its save.
        const MovieLock lock(path);
        if (lock.heldElsewhere())
            continue;
        const QFileInfo info(path); // as the copy that wrote it left it
        if (!info.exists())
            continue;
        if (info.size() == 0 || !readable(path)) {
            QFile::remove(path);
            continue;
        }
        // The camera wrote it last when the take ended.
        const QDateTime date = info.lastModified();
        const qint64 bytes = info.size();
        const QString kept =
            keepMovie(path, recoveredTakeTitle() + QStringLiteral(" — ") + frenchDateString(date, QStringLiteral("yyyy-MM-dd HH'h'mm")));
        if (const std::optional<QUuid> listed = entryOf(library, path)) {
            if (kept != path)
                library.relocate(*listed, kept);
            continue;
        }
        FinishedTake take;
        take.id = QUuid::createUuid();
        take.title = recoveredTakeTitle();
        take.date = date;
        take.file = kept;
        take.bytes = bytes;
        library.add(take);
        // Nothing is known of what was read nor of its number and length.
        library.change(entryOf(library, kept).value_or(QUuid()), [](Recording& r) {
            r.take.reset();
            r.duration.reset();
            r.person.reset();
            r.text.reset();
            r.track.reset();
        });
    }
    // Lock files whose movie is gone, left by copies that ended.
    for (const QFileInfo& info :
         QDir(takesFolder).entryInfoList({QStringLiteral(".*.mov.lock")}, QDir::Files | QDir::Hidden)) {
        const QString name = info.fileName();
        const QString movie = info.dir().filePath(name.mid(1, name.size() - 1 - qsizetype(std::strlen(".lock"))));
        if (QFileInfo::exists(movie))
            continue;
        const MovieLock lock(movie); // removed once held
    }
}

} // namespace lisorel
