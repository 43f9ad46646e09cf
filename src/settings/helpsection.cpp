#include "settings/helpsection.h"

namespace lisorel {

namespace {
struct SectionText {
    const char* title;
    const char* symbol;
    const char* name;
};

const SectionText& texts(HelpSection section)
{
    static const std::array<SectionText, kHelpSections.size()> table = {{
        {"Pour démarrer", "flag.checkered", "start"},
        {"Le texte suit ta voix", "mic.fill", "voice"},
        {"Défilement à vitesse fixe", "speedometer", "timed"},
        {"Affichage", "textformat.size", "display"},
        {"Plusieurs intervenants", "person.3.fill", "speakers"},
        {"Caméra et vidéo", "video.fill", "video"},
        {"Lire à plusieurs", "person.2.fill", "shared"},
        {"Appel vidéo", "phone.fill", "call"},
        {"Témoin de l'appel", "film", "temoin"},
        {"Dérusher", "scissors", "derush"},
        {"Si ça ne marche pas", "wrench.and.screwdriver.fill", "trouble"},
        {"Les boutons", "square.grid.3x3.fill", "toolbar"},
        {"Raccourcis clavier", "keyboard", "keys"},
    }};
    return table[std::size_t(section)];
}
} // namespace

QString helpSectionTitle(HelpSection section) { return QString::fromUtf8(texts(section).title); }
QString helpSectionSymbol(HelpSection section) { return QString::fromUtf8(texts(section).symbol); }
QString helpSectionName(HelpSection section) { return QString::fromUtf8(texts(section).name); }

std::optional<HelpSection> helpSectionFromTitle(const QString& title)
{
    for (HelpSection section : kHelpSections)
        if (helpSectionTitle(section) == title)
            return section;
    return std::nullopt;
}

} // namespace lisorel
