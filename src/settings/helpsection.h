#pragma once

#include "base/enumtext.h"

#include <QString>

#include <array>

namespace lisorel {

// The thirteen sections of the help window.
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

// In the order of the sidebar.
inline constexpr std::array<HelpSection, 13> kHelpSections = {
    HelpSection::Start,  HelpSection::Voice,  HelpSection::Timed,   HelpSection::Display, HelpSection::Speakers,
    HelpSection::Video,  HelpSection::Shared, HelpSection::Call,    HelpSection::Temoin,  HelpSection::Derush,
    HelpSection::Trouble, HelpSection::Toolbar, HelpSection::Keys,
};

// The French title shown in the sidebar and above the page, in the order of
// the sidebar; a section is found back only from its exact title.
inline constexpr auto kHelpSectionTitle = enumTable<HelpSection, QStringView>({
    {HelpSection::Start, u"Pour démarrer"},
    {HelpSection::Voice, u"Le texte suit ta voix"},
    {HelpSection::Timed, u"Défilement à vitesse fixe"},
    {HelpSection::Display, u"Affichage"},
    {HelpSection::Speakers, u"Plusieurs intervenants"},
    {HelpSection::Video, u"Caméra et vidéo"},
    {HelpSection::Shared, u"Lire à plusieurs"},
    {HelpSection::Call, u"Appel vidéo"},
    {HelpSection::Temoin, u"Témoin de l'appel"},
    {HelpSection::Derush, u"Dérusher"},
    {HelpSection::Trouble, u"Si ça ne marche pas"},
    {HelpSection::Toolbar, u"Les boutons"},
    {HelpSection::Keys, u"Raccourcis clavier"},
});

// The symbol of its sidebar row.
inline constexpr auto kHelpSectionSymbol = enumTable<HelpSection, QStringView>({
    {HelpSection::Start, u"flag.checkered"},
    {HelpSection::Voice, u"mic.fill"},
    {HelpSection::Timed, u"speedometer"},
    {HelpSection::Display, u"textformat.size"},
    {HelpSection::Speakers, u"person.3.fill"},
    {HelpSection::Video, u"video.fill"},
    {HelpSection::Shared, u"person.2.fill"},
    {HelpSection::Call, u"phone.fill"},
    {HelpSection::Temoin, u"film"},
    {HelpSection::Derush, u"scissors"},
    {HelpSection::Trouble, u"wrench.and.screwdriver.fill"},
    {HelpSection::Toolbar, u"square.grid.3x3.fill"},
    {HelpSection::Keys, u"keyboard"},
});

// The name of its page in the help resource ("start" → ":/lisorel/help/start.txt").
inline constexpr auto kHelpSectionPage = enumTable<HelpSection, QStringView>({
    {HelpSection::Start, u"start"},
    {HelpSection::Voice, u"voice"},
    {HelpSection::Timed, u"timed"},
    {HelpSection::Display, u"display"},
    {HelpSection::Speakers, u"speakers"},
    {HelpSection::Video, u"video"},
    {HelpSection::Shared, u"shared"},
    {HelpSection::Call, u"call"},
    {HelpSection::Temoin, u"temoin"},
    {HelpSection::Derush, u"derush"},
    {HelpSection::Trouble, u"trouble"},
    {HelpSection::Toolbar, u"toolbar"},
    {HelpSection::Keys, u"keys"},
});

} // namespace lisorel
