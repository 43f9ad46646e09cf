#pragma once

#include "base/enumtext.h"

#include <QString>

#include <array>

namespace lisorel {

// The five tabs of the reading screen's settings sheet.
enum class SettingsTab { Voice, Display, Theme, Recording, Session };

inline constexpr std::array<SettingsTab, 5> kSettingsTabs = {
    SettingsTab::Voice, SettingsTab::Display, SettingsTab::Theme, SettingsTab::Recording, SettingsTab::Session};

// The segment's title, which is also the tab's stored text, in the order of
// the segments.
inline constexpr auto kSettingsTabTitle = enumTable<SettingsTab, QStringView>(
    {{SettingsTab::Voice, u"Voix"}, {SettingsTab::Display, u"Affichage"}, {SettingsTab::Theme, u"Thème"},
     {SettingsTab::Recording, u"Enregistrement"}, {SettingsTab::Session, u"Séance"}});

// The sheet's close button: closing keeps a shared session that is joined or
// joining, and says so.
QString settingsCloseLabel(bool inRoom, bool connecting);

} // namespace lisorel
