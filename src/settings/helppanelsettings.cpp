#include "settings/helppanelsettings.h"

namespace lisorel {

HelpPanelSettings::HelpPanelSettings(Defaults& defaults, QObject* parent) : StoredSettings(defaults, parent)
{
    follow(m_showHelp, showHelpKey, &storedShowHelp, &HelpPanelSettings::showHelpChanged);
    follow(m_showAllShortcuts, showAllShortcutsKey, &storedShowAllShortcuts, &HelpPanelSettings::showAllShortcutsChanged);
}

} // namespace lisorel
