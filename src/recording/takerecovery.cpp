#include "recording/takerecovery.h"

#include "engine/savedestination.h"
#include "engine/takenaming.h"
#include "recording/recordingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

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

} // namespace

QString recoveredTakeTitle() { return QStringLiteral("Prise retrouvée"); }

void recoverLeftTakes(RecordingsStore& library, const QString& takesFolder)
{
    if (takesFolder.isEmpty())
        return;
    const QFileInfoList movies =
        QDir(takesFolder).entryInfoList({QStringLiteral("*.mov")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : movies) {
        const QString path = info.absoluteFilePath();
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
}

} // namespace lisorel
