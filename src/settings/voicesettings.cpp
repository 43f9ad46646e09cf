/*
 * Holds the texts and limits of the voice settings as data, with small functions that derive a new
 * configuration from the current one. The two tables are static and built at first use, so
 * references and pointers into them stay valid while the program runs. The functions that replace
 * a field work on their own copy and return it; nothing takes effect until the caller applies the
 * result.
 */
#include "settings/voicesettings.h"

#include "settings/displaysettings.h"

namespace lisorel {

// The order carries meaning: a label's position is the number withTolerance() stores, so swapping
// two labels would swap what they select.
const std::array<QString, 3>& toleranceLabels()
{
    static const std::array<QString, 3> labels = {QStringLiteral("Strict"), QStringLiteral("Normal"),
                                                  QStringLiteral("Tolérant")};
    return labels;
}

const std::array<VoiceSettingRow, 7>& advancedVoiceRows()
{
    using C = AlignmentConfig;
    // Each row sets exactly one of the two member pointers, the number or the flag, and that
    // decides between slider and check box. A slider row must give both limits, which otherwise
    // stay 0. Titles have to differ, since the view looks rows up by them.
    static const std::array<VoiceSettingRow, 7> rows = {{
        {QStringLiteral("Fenêtre en avant"),
         QStringLiteral("Jusqu'où le suivi cherche vers l'avant. Trop grand : il peut sauter sur une fausse "
                        "correspondance. Trop petit : il n'arrive plus à rattraper un passage sauté."),
         &C::lookAhead, nullptr, 10, 150},
        {QStringLiteral("Fenêtre en arrière"),
         QStringLiteral("Jusqu'où il cherche vers l'arrière (reprises, phrases répétées)."), &C::lookBehind, nullptr, 5,
         60},
        {QStringLiteral("Retour en arrière étendu"),
         QStringLiteral("Si tu sautes un passage puis y reviens, jusqu'où le suivi va le chercher en arrière (il faut "
                        "dire quelques mots du passage pour qu'il le retrouve)."),
         &C::extendedLookBehind, nullptr, 30, 400},
        {QStringLiteral("Récupération élargie"),
         QStringLiteral("Après plusieurs échecs d'affilée, cherche dans tout le texte (4 mots consécutifs exigés). "
                        "Utile pour se rattraper après un long décrochage ; à éviter quand plusieurs voix se mêlent."),
         nullptr, &C::wideSearchEnabled},
        {QStringLiteral("Aider la reconnaissance avec les mots du texte"),
         QStringLiteral("Aide à reconnaître noms propres et termes rares de loin, mais peut faire « entendre » des "
                        "mots du texte qui n'ont pas été dits. S'applique au prochain démarrage du suivi vocal (V)."),
         nullptr, &C::useScriptVocabulary},
        // The computer, not a brand of it: the program runs on any Linux desktop.
        {QStringLiteral("Avance de secours"),
         QStringLiteral("Si on t'entend parler (ou l'autre personne) mais que le suivi ne retrouve plus le passage, "
                        "le texte continue d'avancer à ton rythme, sur quelques mots seulement, puis attend de se "
                        "recaler. Utile quand l'ordinateur est loin ou que la voix est lointaine."),
         nullptr, &C::autoAdvanceEnabled},
        {QStringLiteral("Avance de secours maximale"),
         QStringLiteral("Nombre de mots dont le texte peut avancer seul, sans alignement confirmé."),
         &C::autoAdvanceMaxWords, nullptr, 3, 30, true},
    }};
    return rows;
}

// Only the last row of the table sets needsAutoAdvance; the other six are shown whatever the
// configuration says.
bool showsRow(const VoiceSettingRow& row, const AlignmentConfig& config)
{
    return !row.needsAutoAdvance || config.autoAdvanceEnabled;
}

// There is no singular form; the lowest slider minimum in the table is 3.
QString wordCountText(std::int64_t words) { return QString::number(words) + QStringLiteral(" mots"); }

// The member pointer selects the field, so one function serves all the sliders: with lookAhead and
// 40, that field becomes 40 and the others keep their values.
AlignmentConfig withNumber(AlignmentConfig config, std::int64_t AlignmentConfig::*field, double sliderValue)
{
    config.*field = sliderInteger(sliderValue);
    return config;
}

AlignmentConfig withFlag(AlignmentConfig config, bool AlignmentConfig::*field, bool value)
{
    config.*field = value;
    return config;
}

// The segment is stored as it comes, so the caller must pass 0 to 2.
AlignmentConfig withTolerance(AlignmentConfig config, int segment)
{
    config.matchTolerance = segment;
    return config;
}

QString shareTextTitle() { return QStringLiteral("Aider à améliorer le suivi : envoyer aussi le texte lu"); }
QString shareTextNote() { return QStringLiteral("Décoche pour un texte privé."); }

} // namespace lisorel
