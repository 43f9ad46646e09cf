#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace lisorel {

// The few text styles the settings and help views use, as sizes relative to
// the application's font, and their two secondary colours.
enum class TextStyle { Body, Callout, Subheadline, Footnote, Caption, Headline, Title2 };

QFont textStyleFont(TextStyle style, const QFont& base);
QFont textStyleFont(TextStyle style);

// Text of lesser importance: the window text, faded.
QColor secondaryColor(const QPalette& palette);
// The highlight colour of the palette, for badges and selected things.
QColor accentColor(const QPalette& palette);
// `color` at the given opacity.
QColor withOpacity(QColor color, double opacity);

} // namespace lisorel
