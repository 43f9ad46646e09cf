#pragma once

#include <QByteArray>
#include <QString>

namespace lisorel {

// Who may read a file we write: our own files stay private (mode 0600); a file
// made for the user to hand on (an export) gets the usual permissions, those
// the umask gives a new file or those of the file it replaces.
enum class FileAccess { Private, Usual };

// Writes `data` to a temporary file beside `path`, flushes it to disk and renames
// it over `path`, so readers see the old content or the new one, never a part.
// On failure the old file is untouched and `error` (when given) holds the reason.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         FileAccess access = FileAccess::Private);

} // namespace lisorel
