/*
 * Describes the bottom toolbar as data and picks the arrangement that fits the window. The groups
 * are rebuilt in full from a state snapshot, with each button carrying the action it stands for,
 * so nothing here runs an action or remembers a button. The choice of arrangement is separate: it
 * compares widths the caller has already measured and does not look at the groups.
 */
#include "reading/readingtoolbar.h"

namespace lisorel {

namespace {
// The texts hold accents and arrows, so they are decoded as UTF-8. The order of the parameters
// differs from that of the `ToolItem` fields: `action` comes before `macOnly` here, so that the
// flag can be left out.
ToolItem item(const char* symbol, const char* label, const char* key, const char* help, bool active,
              ReadingAction action, bool macOnly = false)
{
    return ToolItem{QString::fromUtf8(symbol), QString::fromUtf8(label), QString::fromUtf8(key),
                    QString::fromUtf8(help), active, macOnly, action};
}
} // namespace

// The order of the groups matters beyond looks, since the two-row arrangement breaks after
// `kFirstRowGroups` of them. Moving or inserting a group among the first three changes what lands
// on the first row.
std::vector<ToolGroup> toolbarGroups(const ToolbarState& s)
{
    using A = ReadingAction;
    // Only the `active` flags and the first symbol depend on the state. Starting playback swaps
    // "play.fill" for "pause.fill", which also changes that item's `identity()`. "Sans ligne" is
    // active while the line is hidden, not while it shows. An empty key marks a button without a
    // shortcut, as for "Témoin" and "Séance".
    return {
        {QStringLiteral("Lecture"),
         {item(s.running ? "pause.fill" : "play.fill", "Lecture", "Espace", "Lecture / pause (Espace)", s.running,
               A::TogglePlay),
          item("backward.end.fill", "Début", "Ctrl+←", "Revenir au début (Ctrl+←)", false, A::JumpToStart),
          item("forward.end.fill", "Fin", "Ctrl+→", "Aller à la fin (Ctrl+→)", false, A::JumpToEnd),
          item("tortoise.fill", "Moins vite", "↓", "Plus lent (↓)", false, A::SlowDown),
          item("hare.fill", "Plus vite", "↑", "Plus rapide (↑)", false, A::SpeedUp)}},
        {QStringLiteral("Voix"),
         {item("mic.fill", "Ma voix", "V", "Le texte suit ta voix (V)", s.voiceOn, A::ToggleVoice),
          item("highlighter", "Mot coloré", "C", "Mot reconnu en couleur (C)", s.highlightOn, A::ToggleHighlight),
          item("text.bubble", "Entendu", "E", "Mots entendus (E)", s.showHeardWords, A::ToggleHeardWords)}},
        {QStringLiteral("Texte"),
         {item("textformat.size.smaller", "Petit", "−", "Texte plus petit (−)", false, A::SmallerText),
          item("textformat.size.larger", "Grand", "+", "Texte plus grand (+)", false, A::LargerText),
          item("arrow.right.and.line.vertical.and.arrow.left", "Étroit", "←", "Colonne plus étroite (←)", false,
               A::NarrowerColumn),
          item("arrow.left.and.line.vertical.and.arrow.right", "Large", "→", "Colonne plus large (→)", false,
               A::WiderColumn),
          item("arrow.up.to.line", "Ligne ↑", "⇧↑", "Monter la ligne de lecture (⇧↑)", false, A::LineRatioUp),
          item("arrow.down.to.line", "Ligne ↓", "⇧↓", "Descendre la ligne de lecture (⇧↓)", false,
               A::LineRatioDown),
          item("line.horizontal.3.decrease", "Sans ligne", "G", "Masquer / afficher la ligne de lecture (G)",
               s.hideCursorLine, A::ToggleReadingLine)}},
        {QStringLiteral("Vidéo"),
         {item("video.fill", "Vignette", "K", "Ta vignette vidéo (K)", s.showCamera, A::ToggleCamera),
          item("film", "Témoin", "",
               "Filmer un témoin de l'appel pendant les enregistrements (une seule personne l'active)", s.temoinOn,
               A::ToggleTemoin),
          item("record.circle", "Enregistrer", "R", "Démarrer / arrêter l'enregistrement vidéo (R)", s.recording,
               A::ToggleRecording)}},
        {QStringLiteral("Écran"),
         {item("paintpalette.fill", "Couleurs", "L", "Couleurs (L)", false, A::OpenColours),
          item("sidebar.left", "Plan", "P", "Plan du texte (P)", s.showMinimap, A::ToggleMinimap),
          item("timer", "Chrono", "T", "Gros chrono (T)", s.showBigTimer, A::ToggleBigTimer),
          item("arrow.up.left.and.arrow.down.right", "Plein écran", "F", "Plein écran (F)", false,
               A::ToggleFullScreen, true),
          item("rectangle.bottomthird.inset.filled", "Barre", "H", "Barre du bas : grande / petite / cachée (H)",
               false, A::CycleHudMode, true)}},
        {QStringLiteral("Fenêtres"),
         {item("person.2.fill", "Séance", "", "Séance : lire à plusieurs à distance", s.sessionConnected,
               A::OpenSession),
          item("gearshape.fill", "Réglages", "S", "Réglages (S)", false, A::OpenSettings),
          item("questionmark.circle", "Aide", "?", "Aide détaillée (?)", false, A::OpenHelp),
          item("xmark", "Quitter", "Échap", "Revenir à l'écran d'accueil (Échap)", false, A::Exit, true)}},
    };
}

// With a big row of 900 and a small one of 600, big mode gives the big row at 1000, the small row
// at 700 and two rows at 500. A row exactly as wide as the space still fits.
ToolbarLayout fitToolbar(HudMode mode, double availableWidth, double bigRowWidth, double smallRowWidth)
{
    // Any mode other than `Big` skips this test, so spare width alone never brings the big row.
    if (mode == HudMode::Big && bigRowWidth <= availableWidth)
        return ToolbarLayout::BigRow;
    if (smallRowWidth <= availableWidth)
        return ToolbarLayout::SmallRow;
    // The last resort is returned without a width check: two rows may still be wider than a very
    // narrow window.
    return ToolbarLayout::TwoRows;
}

} // namespace lisorel
