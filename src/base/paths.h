#pragma once

#include <QString>

namespace lisorel {

// The application-support folder, "$XDG_DATA_HOME/Lisorel" (by default
// ~/.local/share/Lisorel), created with mode 0700 when missing. Empty when it
// cannot be created.
QString appSupportFolder();
// "$XDG_CONFIG_HOME/Lisorel" for the user-defaults file, created likewise.
QString configFolder();
// Creates `path` and its missing parents; the folder itself gets mode 0700.
bool ensurePrivateFolder(const QString& path);

} // namespace lisorel
