#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace lisorel {

// The reading screen's look: fonts given in points as the design gives them
// (one point, one logical pixel), rounded corners and texts fitted to a width.
// Times need digits of equal width: the desktop's sans fonts draw them so.
namespace ReadingPaint {

enum class Design { Default, Rounded, Monospaced };

QFont uiFont(double points, QFont::Weight weight = QFont::Normal, Design design = Design::Default);

// `font` shrunk (down to `minimumScale` of its size) until `text` fits `width`.
QFont fittedFont(const QString& text, const QFont& font, double width, double minimumScale);
// Draws `text` on one line centred in `box`, shrunk to fit and elided if it still does not.
void drawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    double minimumScale, Qt::Alignment alignment = Qt::AlignCenter);

// A capsule (fully rounded ends) filled with `fill`, outlined with `stroke` when it has alpha.
void drawCapsule(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& stroke = Qt::transparent,
                 double strokeWidth = 1);
void drawRoundedBox(QPainter& painter, const QRectF& box, double radius, const QColor& fill,
                    const QColor& stroke = Qt::transparent, double strokeWidth = 1);

} // namespace ReadingPaint

} // namespace lisorel
