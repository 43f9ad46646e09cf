#pragma once

#include <QByteArray>
#include <QString>

namespace lisorel {

// Writes `data` to a temporary file beside `path`, flushes it to disk and renames
// it over `path`, so readers see the old content or the new one, never a part.
// The file gets mode 0600. On failure the old file is untouched and `error`
// (when given) holds the reason.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace lisorel
