#include "settings/settingssheet.h"

namespace lisorel {

QString settingsCloseLabel(bool inRoom, bool connecting)
{
    return inRoom || connecting ? QStringLiteral("Fermer (rester connecté)") : QStringLiteral("Fermer");
}

} // namespace lisorel
