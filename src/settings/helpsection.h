#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lisorel {

// The thirteen sections of the help window, in the order of its sidebar.
enum class HelpSection {
    Start,
    Voice,
    Timed,
    Display,
    Speakers,
    Video,
    Shared,
    Call,
    Temoin,
    Derush,
    Trouble,
    Toolbar,
    Keys,
};

inline constexpr std::array<HelpSection, 13> kHelpSections = {
    HelpSection::Start,  HelpSection::Voice,  HelpSection::Timed,   HelpSection::Display, HelpSection::Speakers,
    HelpSection::Video,  HelpSection::Shared, HelpSection::Call,    HelpSection::Temoin,  HelpSection::Derush,
    HelpSection::Trouble, HelpSection::Toolbar, HelpSection::Keys,
};

// The French title shown in the sidebar and above the page ("Pour démarrer").
QString helpSectionTitle(HelpSection section);
// The symbol of its sidebar row ("flag.checkered").
QString helpSectionSymbol(HelpSection section);
// The name of its page in the help resource ("start").
QString helpSectionName(HelpSection section);
// Only one of the thirteen exact titles names a section.
std::optional<HelpSection> helpSectionFromTitle(const QString& title);

} // namespace lisorel
