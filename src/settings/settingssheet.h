#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lisorel {

// The five tabs of the reading screen's settings sheet, in the order of its segments.
enum class SettingsTab { Voice, Display, Theme, Recording, Session };

inline constexpr std::array<SettingsTab, 5> kSettingsTabs = {
    SettingsTab::Voice, SettingsTab::Display, SettingsTab::Theme, SettingsTab::Recording, SettingsTab::Session};

// The segment's title, which is also the tab's stored text ("Voix", "Affichage"…).
QString settingsTabTitle(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromTitle(const QString& title);

// The sheet's close button: closing keeps a shared session that is joined or
// joining, and says so.
QString settingsCloseLabel(bool inRoom, bool connecting);

} // namespace lisorel
