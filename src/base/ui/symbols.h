#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace lisorel {

// The icon of a symbol-set name ("mic.fill", "printer"): the desktop theme's icon
// when the theme has one, else a glyph drawn in `color` (emoji keep their own
// colours), so that no symbol is ever blank.
QIcon symbolIcon(const QString& symbol, const QColor& color, int size = 16);
// The glyph drawn when the theme has no icon; a bullet for an unknown name.
QString symbolGlyph(const QString& symbol);

} // namespace lisorel
