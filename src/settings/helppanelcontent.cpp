#include "settings/helppanelcontent.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

const std::array<QString, 4>& HelpPanelContent::startSteps()
{
    // The editor binds Ctrl+Entrée to "Écran de lecture".
    static const std::array<QString, 4> steps = {
        QStringLiteral("Colle ton texte ci-dessus (ou « Importer un fichier… »)."),
        QStringLiteral("« Écran de lecture » (Ctrl+Entrée) : le texte s'affiche en grand."),
        QStringLiteral("Avec ta voix : V (le bouton « Ma voix » devient vert), puis Espace, et lis : le texte avance à ton "
                       "rythme. Ou à vitesse fixe : Espace seul."),
        QStringLiteral("R : enregistrer la vidéo. Échap : retour ici."),
    };
    return steps;
}

const std::array<HelpKey, HelpPanelContent::shortcutCount>& HelpPanelContent::shortcuts()
{
    static const std::array<HelpKey, shortcutCount> rows = {{
        {QStringLiteral("Espace"), QStringLiteral("lecture / pause")},
        {QStringLiteral("V"), QStringLiteral("le texte suit ta voix")},
        {QStringLiteral("↑ / ↓"), QStringLiteral("vitesse")},
        {QStringLiteral("+ / −"), QStringLiteral("taille du texte")},
        {QStringLiteral("→ / ←"), QStringLiteral("largeur de la colonne")},
        {QStringLiteral("⇧ ↑ / ↓"), QStringLiteral("monter / descendre la ligne de lecture")},
        {QStringLiteral("C"), QStringLiteral("mot reconnu en couleur")},
        {QStringLiteral("E"), QStringLiteral("derniers mots entendus")},
        {QStringLiteral("L"), QStringLiteral("couleurs")},
        {QStringLiteral("G"), QStringLiteral("masquer la ligne de lecture")},
        {QStringLiteral("P"), QStringLiteral("plan du texte")},
        {QStringLiteral("T"), QStringLiteral("gros chrono")},
        {QStringLiteral("K"), QStringLiteral("vignette vidéo (clic : taille)")},
        {QStringLiteral("R"), QStringLiteral("enregistrement vidéo")},
        {QStringLiteral("Ctrl+← / →"), QStringLiteral("début / fin du texte")},
        {QStringLiteral("H"), QStringLiteral("barre du bas : grande / petite / cachée")},
        {QStringLiteral("F"), QStringLiteral("plein écran")},
        {QStringLiteral("Échap"), QStringLiteral("retour à l'écran d'édition")},
    }};
    return rows;
}

QString HelpPanelContent::keySummary()
{
    return QStringLiteral("**V** Voix · **Espace** Partir / Pause · **R** Enregistrer · **Échap** Sortir");
}

QString HelpPanelContent::sharedReading() { return QStringLiteral("À plusieurs → Séance à plusieurs"); }

QString HelpPanelContent::dragNote()
{
    return QStringLiteral("Le repère de lecture se glisse aussi à la souris ou au doigt ; un déplacement manuel est "
                          "toujours prioritaire sur le suivi vocal.");
}

int adaptiveColumnCount(double width, double minimum, double spacing)
{
    if (!(width > 0) || !(minimum > 0))
        return 1;
    return std::max(1, int(std::floor((width + spacing) / (minimum + spacing))));
}

} // namespace lisorel
