/*
 * Makes the fonts, fitted texts and rounded boxes that the reading screen's pieces are painted
 * with.
 */
#include "reading/ui/readingpainting.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lisorel::ReadingPaint {

QFont uiFont(double points, QFont::Weight weight, Design design)
{
    QFont f = design == Design::Monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // QFont takes no pixel size of 0 or less, hence the lower bound of 1.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    if (design == Design::Rounded)
        f.setStyleHint(QFont::SansSerif);
    return f;
}

// A text 300 wide at 20 pixels, to fit 200, gets floor(20 × 0.667) = 13 pixels; with a minimum
// scale of 0.8 it stays at 16 and is still too wide, which drawFittedText() settles by eliding.
// The font must be set in pixels: one set in points reports a pixel size of -1 and would come out
// at 1.
QFont fittedFont(const QString& text, const QFont& font, double width, double minimumScale)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0)
        return font;
    const double scale = std::max(minimumScale, width / natural);
    QFont smaller = font;
    smaller.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    return smaller;
}

void drawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    double minimumScale, Qt::Alignment alignment)
{
    const QFont fitted = fittedFont(text, font, box.width(), minimumScale);
    painter.setFont(fitted);
    const QString shown = QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(alignment) | Qt::TextSingleLine, shown);
}

void drawRoundedBox(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& stroke,
                    double strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(stroke.alpha() > 0 ? QPen(stroke, strokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    // A pen is centred on the path it follows, so half its width is taken off each side to keep
    // the outline inside the box.
    const double inset = stroke.alpha() > 0 ? strokeWidth / 2 : 0;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

void drawCapsule(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& stroke, double strokeWidth)
{
    drawRoundedBox(painter, box, box.height() / 2, fill, stroke, strokeWidth);
}

} // namespace lisorel::ReadingPaint
