#pragma once

#include <QString>

namespace lisorel {

// Why a file could not be written, as far as the folder it goes in tells.
enum class WriteProblem {
    FolderMissing, // the folder does not exist (and could not be made)
    NotAFolder,    // something else has the folder's name
    ReadOnlyDisk,  // the disk holding it is mounted read-only
    DiskFull,
    NoPermission,  // the user may not write in the folder
    NotAFile,      // a folder has the file's name
    Other,
};

// Looks at the folder of `path` after a write there failed.
WriteProblem diagnoseWriteProblem(const QString& path);
// The reason as the user reads it, in French, naming the folder (or file) of
// `path`: "le disque du dossier « … » est en lecture seule".
QString writeProblemText(WriteProblem problem, const QString& path);
// Both at once.
QString writeProblemText(const QString& path);

} // namespace lisorel
