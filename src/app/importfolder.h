#pragma once

#include "base/defaults.h"

#include <QLatin1StringView>
#include <QString>

namespace lisorel {

// Where the import's open dialog starts: the folder of the last file chosen,
// in the user defaults, or the home folder when there is none or it is gone.
struct ImportFolder {
    static constexpr QLatin1StringView folderKey{"import.lastFolder"};
    static QString startFolder(const Defaults& defaults);
    // Keeps the folder of `chosenFile` (nothing for an empty path).
    static void remember(Defaults& defaults, const QString& chosenFile);
};

} // namespace lisorel
