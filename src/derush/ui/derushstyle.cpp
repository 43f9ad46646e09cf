/*
 * Derives the review's fonts and text colours from a widget's own font and palette, and paints
 * rounded panels. Sizes are multiples of the inherited point size and the dimmed colours are the
 * window's text colour made more transparent, so both follow the desktop's theme. DerushPanel
 * keeps a fill and an outline, and repaints when a setter really changes one.
 */
#include "derush/ui/derushstyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace lisorel {

namespace derushstyle {

QFont font(const QWidget* widget, TextStyle style, bool bold)
{
    QFont f = widget ? widget->font() : QFont();
    // pointSizeF is not positive when the font was set in pixels; 10 points then stand in as the
    // base. With that base a title is 14 points and a caption 8.5.
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::title:
        f.setPointSizeF(base * 1.4);
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::headline:
        f.setWeight(QFont::Bold);
        break;
    case TextStyle::body:
        break;
    case TextStyle::callout:
        f.setPointSizeF(base * 0.95);
        break;
    case TextStyle::caption:
        f.setPointSizeF(base * 0.85);
        break;
    }
    // Comes after the switch, so it replaces the weight a style has set.
    if (bold)
        f.setWeight(QFont::DemiBold);
    return f;
}

QColor secondary(const QWidget* widget) { return withOpacity(widget->palette().color(QPalette::WindowText), 0.6); }

QColor tertiary(const QWidget* widget) { return withOpacity(widget->palette().color(QPalette::WindowText), 0.35); }

// Multiplies the alpha already there instead of replacing it: 0.5 at opacity 0.6 gives 0.3.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// Sets three roles because widgets differ in the one they draw with: labels use WindowText, text
// fields Text and buttons ButtonText.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent, bool wrap)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup characters in the text as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font(parent, style));
    l->setWordWrap(wrap);
    return l;
}

} // namespace derushstyle

DerushPanel::DerushPanel(double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

void DerushPanel::setFill(const QColor& fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void DerushPanel::setOutline(const QColor& outline)
{
    if (outline == m_outline)
        return;
    m_outline = outline;
    update();
}

void DerushPanel::paintEvent(QPaintEvent*)
{
    // With both colours transparent nothing is drawn, and what lies behind shows through.
    if (m_fill.alpha() == 0 && m_outline.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The one-pixel pen is centred on the path, so half a pixel of inset keeps the outline inside
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter.fillPath(path, m_fill);
    if (m_outline.alpha() > 0) {
        painter.setPen(QPen(m_outline, 1));
        painter.drawPath(path);
    }
}

} // namespace lisorel
