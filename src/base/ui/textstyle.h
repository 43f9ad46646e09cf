#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace lisorel {

// The application's one scale of text styles, largest first, as sizes relative
// to a widget's font: a desktop with a larger font enlarges every style alike.
// Titles and headlines are semibold; the other styles are of normal weight.
enum class TextStyle { Title1, Title2, Title3, Headline, Body, Callout, Subheadline, Footnote, Caption, Caption2 };

QFont textStyleFont(TextStyle style, const QFont& base);
// The style's size with another weight (a bold headline, a semibold caption).
QFont textStyleFont(TextStyle style, const QFont& base, QFont::Weight weight);
// In the application's font, for painting where no widget gives one.
QFont textStyleFont(TextStyle style);

// How many pixels the accents of French capitals (É, Ê, À…) rise above the
// font's ascent, the top of a line of text in a label: at small sizes they do.
int accentsAboveAscent(const QFont& font);

// Text of lesser importance: the window text, faded.
QColor secondaryColor(const QPalette& palette);
// The highlight colour of the palette, for badges and selected things.
QColor accentColor(const QPalette& palette);
// `color` with its opacity multiplied by `alpha` (kept within 0 and 1).
QColor withAlpha(QColor color, double alpha);

} // namespace lisorel
