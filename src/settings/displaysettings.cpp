/*
 * Supplies the texts, numbers and colours that the display settings show, without building any
 * widget. The functions keep no state apart from two tables of circle colours, each built once on
 * first use. The per-speaker ones rest on a single lookup, speakerOwnColor(), so that the tint of
 * "Auto" and the outlined circle agree on whether a speaker has a colour of its own.
 */
#include "settings/displaysettings.h"

#include "script/textcoloring.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lisorel {

CheckBoxText settingsToggleText(SettingsToggle toggle)
{
    switch (toggle) {
    case SettingsToggle::Voice:
        return {QStringLiteral("Suivi vocal"), QStringLiteral("Le texte suit ce que tu lis à voix haute (V).")};
    case SettingsToggle::Highlight:
        return {QStringLiteral("Mot reconnu en couleur"),
                QStringLiteral("Colore le mot reconnu — actif avec le suivi vocal (C ; active aussi le vocal).")};
    case SettingsToggle::HeardWords:
        return {QStringLiteral("Afficher les mots entendus"),
                QStringLiteral("Petite ligne en haut : derniers mots reconnus et mot du repère (E).")};
    case SettingsToggle::Minimap:
        return {QStringLiteral("Plan du texte"), QStringLiteral("Mini-carte du texte entier à gauche (P).")};
    case SettingsToggle::BigTimer:
        return {QStringLiteral("Gros chrono"), QStringLiteral("Écoulé, il reste, durée totale (T).")};
    case SettingsToggle::CameraVignette:
        return {QStringLiteral("Vignette de la caméra"), QStringLiteral("Aperçu en bas à droite, déplaçable (K).")};
    case SettingsToggle::KeepTextColors:
        return {QStringLiteral("Garder les couleurs du texte"),
                QStringLiteral("Passages colorés dans l'éditeur ou le fichier importé (le noir et le gris prennent "
                               "la couleur du thème).")};
    case SettingsToggle::SpeakerColors:
        return {QStringLiteral("Une couleur par intervenant"),
                QStringLiteral("Pour les lignes qui commencent par « Prénom : » : chaque personne a sa couleur, son "
                               "nom en gras.")};
    case SettingsToggle::HideCursorLine:
        return {QStringLiteral("Masquer la ligne de lecture"),
                QStringLiteral("Elle réapparaît quelques secondes quand tu la déplaces (souris, ou ⇧↑ ⇧↓). Touche G.")};
    }
    // The switch has no default, so a compiler can warn when a new toggle lacks its text; a value
    // outside the enum gets two empty strings.
    return {};
}

QString boldValueText(std::int64_t boldWeight)
{
    return boldWeight != 0 ? QStringLiteral("+") + QString::number(boldWeight) : QStringLiteral("gras ordinaire");
}

std::int64_t sliderInteger(double value)
{
    // Must come before the clamp, which lets NaN through; converting NaN to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Just under 2^63, about 9.223e18, so the cast cannot overflow. 2.5 gives 3, -2.5 gives -3,
    // and 1e30 gives 9200000000000000000.
    constexpr double limit = 9.2e18;
    return std::int64_t(std::round(std::clamp(value, -limit, limit)));
}

QString tintWhenTicked(bool darkBackground)
{
    return darkBackground ? QStringLiteral("#ffd84d") : QStringLiteral("#9a3d00");
}

bool showsTintWell(const QString& boldTint) { return !boldTint.isEmpty(); }

QColor colorFromColorText(const QString& text)
{
    std::uint64_t number = 0;
    // The first character is dropped whatever it is.
    const QString digits = text.mid(1);
    bool readable = !digits.isEmpty();
    for (QChar c : digits) {
        // isDigit() also accepts the digits of other scripts, hence the ASCII test before
        // subtracting '0'.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
            : (c.unicode() >= 'a' && c.unicode() <= 'f') ? c.unicode() - 'a' + 10
            : (c.unicode() >= 'A' && c.unicode() <= 'F') ? c.unicode() - 'A' + 10
                                                           : -1;
        // A number above this bound would lose its top bits in the shift by 4, so the whole text
        // counts as unreadable and gives black.
        if (digit < 0 || number > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            readable = false;
            break;
        }
        number = number << 4 | std::uint64_t(digit);
    }
    if (!readable)
        number = 0;
    // "#ffd84d" gives 255, 216, 77. A short form is not expanded: "#fff" is the number 0x000fff,
    // so 0, 15, 255. With more than six digits the last six count.
    return QColor(int(number >> 16 & 0xff), int(number >> 8 & 0xff), int(number & 0xff));
}

bool showsSpeakerColors(bool speakerColors, std::size_t speakerCount) { return speakerColors && speakerCount >= 2; }

const std::array<QString, 8>& speakerCircleColors(bool darkBackground)
{
    static const std::array<QString, 8> dark = [] {
        std::array<QString, 8> circles{QStringLiteral("#ff6b6b"), QStringLiteral("#ffd84d")};
        // The palette fills the places from the third on. It may hold six colours at most, since
        // std::copy does not check the end of the array.
        std::copy(TextColoring::darkPalette().begin(), TextColoring::darkPalette().end(), circles.begin() + 2);
        return circles;
    }();
    static const std::array<QString, 8> light = [] {
        std::array<QString, 8> circles{QStringLiteral("#c62828"), QStringLiteral("#8a6d00")};
        std::copy(TextColoring::lightPalette().begin(), TextColoring::lightPalette().end(), circles.begin() + 2);
        return circles;
    }();
    return darkBackground ? dark : light;
}

std::optional<QString> speakerOwnColor(const QMap<QString, QString>& speakerOwn, const QString& speaker)
{
    // The map's keys must have been made by speakerKey() too, or the speaker is not found. A
    // stored empty text still counts as an own colour.
    const auto it = speakerOwn.constFind(TextColoring::speakerKey(speaker));
    if (it == speakerOwn.constEnd())
        return std::nullopt;
    return *it;
}

AutoTint autoButtonTint(const QMap<QString, QString>& speakerOwn, const QString& speaker)
{
    return speakerOwnColor(speakerOwn, speaker) ? AutoTint::Secondary : AutoTint::Accent;
}

double circleOutlineWidth(const QMap<QString, QString>& speakerOwn, const QString& speaker, const QString& circle)
{
    // An absent colour equals no circle, so the width is 0 for all of them. Texts are compared
    // exactly: "#FF6B6B" does not outline the circle "#ff6b6b".
    return speakerOwnColor(speakerOwn, speaker) == circle ? 2.0 : 0.0;
}

QString circleToolTip(const QString& speaker, const QString& circle) { return speaker + QStringLiteral(" : ") + circle; }

} // namespace lisorel
