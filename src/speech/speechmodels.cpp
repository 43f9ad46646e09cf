/*
 * Finds speech models and the Vosk library on disk. A setting comes first, then the standard data
 * folders in Qt's order, the user's own before the system's. modelFolder() gives a folder that
 * exists, which pocketSphinxFiles() can then search for the three parts a decoder needs.
 */
#include "speech/speechmodels.h"

#include "base/defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lisorel::speechmodels {

namespace {

QStringList dataFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

QString firstFile(const QDir& dir, const QStringList& patterns)
{
    // The order of the patterns outranks the names: with "a.arpa" and "z.lm", a list that has
    // "*.lm" before "*.arpa" gives "z.lm".
    for (const QString& pattern : patterns) {
        const QStringList found = dir.entryList({pattern}, QDir::Files | QDir::Readable, QDir::Name);
        if (!found.isEmpty())
            return dir.filePath(found.first());
    }
    return {};
}

} // namespace

QString modelFolder(const Defaults& defaults, const QString& settingKey, const QString& engine)
{
    // A setting that names no existing folder is passed over without a word, and the search goes
    // on.
    const QString set = defaults.string(settingKey, QString());
    if (!set.isEmpty() && QFileInfo(set).isDir())
        return QFileInfo(set).absoluteFilePath();
    for (const QString& base : dataFolders()) {
        const QString candidate = base + QStringLiteral("/Lisorel/models/") + engine + u'/' + locale;
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return {};
}

QStringList voskLibraryCandidates(const Defaults& defaults)
{
    QStringList out;
    // Nothing here checks that a candidate exists; the caller has to try them in order.
    const QString set = defaults.string(voskLibraryKey, QString());
    if (!set.isEmpty())
        out << set;
    for (const QString& base : dataFolders())
        out << base + QStringLiteral("/Lisorel/lib/libvosk.so");
    out << QStringLiteral("libvosk.so");
    return out;
}

std::optional<PocketSphinxFiles> pocketSphinxFiles(const QString& folder)
{
    // An empty path would make QDir mean the current directory, and the search would run there.
    if (folder.isEmpty())
        return std::nullopt;
    const QDir dir(folder);
    PocketSphinxFiles files;
    if (QFileInfo::exists(dir.filePath(QStringLiteral("mdef")))) {
        files.acousticModel = dir.absolutePath();
    } else {
        // Sorted by name, so that the same subfolder wins each time when several hold an mdef.
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo::exists(dir.filePath(sub + QStringLiteral("/mdef")))) {
                files.acousticModel = dir.absoluteFilePath(sub);
                break;
            }
        }
    }
    files.dictionary = firstFile(dir, {QStringLiteral("*.dict"), QStringLiteral("*.dic")});
    files.languageModel = firstFile(dir, {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"), QStringLiteral("*.arpa"),
                                          QStringLiteral("*.dmp"), QStringLiteral("*.DMP")});
    // A model with a part missing counts as no model, so a caller never gets a half-filled struct.
    if (files.acousticModel.isEmpty() || files.dictionary.isEmpty() || files.languageModel.isEmpty())
        return std::nullopt;
    return files;
}

} // namespace lisorel::speechmodels
