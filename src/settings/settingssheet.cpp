#include "settings/settingssheet.h"

namespace lisorel {

QString settingsTabTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::Voice: return QStringLiteral("Voix");
    case SettingsTab::Display: return QStringLiteral("Affichage");
    case SettingsTab::Theme: return QStringLiteral("Thème");
    case SettingsTab::Recording: return QStringLiteral("Enregistrement");
    case SettingsTab::Session: return QStringLiteral("Séance");
    }
    return {};
}

std::optional<SettingsTab> settingsTabFromTitle(const QString& title)
{
    for (SettingsTab tab : kSettingsTabs)
        if (settingsTabTitle(tab) == title)
            return tab;
    return std::nullopt;
}

QString settingsCloseLabel(bool inRoom, bool connecting)
{
    return inRoom || connecting ? QStringLiteral("Fermer (rester connecté)") : QStringLiteral("Fermer");
}

} // namespace lisorel
