#pragma once

#include <QString>

namespace lisorel {

// Locale-independent number texts. Under a French locale printf-style formatting
// writes "1,5"; texts and files here always use a full stop.
QString formatNumber(double value, int decimals);
// Shortest text that reads back as the same double ("0.22", "50", "1e-07").
QString formatNumberShortest(double value);

// "de " and a name, or "d'" before a name that begins with a vowel ("d'Anne",
// "d'Élodie", "de Léa"): what French writes wherever a name follows "de".
QString ofName(const QString& name);

// `text` with the spaces French typography keeps on the line of their sign made
// non-breaking: before ":", ";", "!", "?" and "»" that end a word, and after
// "«". One character
// for one, so that positions in the text stay where they were.
QString withFrenchNonBreakingSpaces(QString text);

} // namespace lisorel
