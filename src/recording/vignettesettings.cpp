/*
 * Has the settings base follow one flag through its key, reader and signal.
 */
#include "recording/vignettesettings.h"

namespace lisorel {

VignetteSettings::VignetteSettings(Defaults& defaults, QObject* parent) : StoredSettings(defaults, parent)
{
    follow(m_unmirrored, unmirroredKey, &storedUnmirrored, &VignetteSettings::unmirroredChanged);
}

} // namespace lisorel
