/*
 * Paints a rounded rectangle whose fill and outline each come from a fixed colour or from a
 * function of the palette. The function is asked again at each paint and wins until a setter
 * replaces it with a fixed colour.
 */
#include "base/ui/roundedpanel.h"

#include <QPainter>
#include <QPainterPath>

namespace lisorel {

RoundedPanel::RoundedPanel(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

RoundedPanel::RoundedPanel(qreal radius, Paint fill, Paint outline, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_outline(std::move(outline))
{
}

void RoundedPanel::setFill(const QColor& fill)
{
    // While a function is set, the stored colour is not the one shown, so a match with it proves
    // nothing.
    if (!m_fill && fill == m_fillColor)
        return;
    m_fill = {};
    m_fillColor = fill;
    update();
}

void RoundedPanel::setOutline(const QColor& outline)
{
    if (!m_outline && outline == m_outlineColor)
        return;
    m_outline = {};
    m_outlineColor = outline;
    update();
}

QColor RoundedPanel::fill() const { return m_fill ? m_fill(palette()) : m_fillColor; }

void RoundedPanel::paintEvent(QPaintEvent*)
{
    const QColor fill = this->fill();
    const QColor outline = m_outline ? m_outline(palette()) : m_outlineColor;
    if (fill.alpha() == 0 && outline.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inward, the 1-pixel outline covers whole pixels and is not clipped: a width of
    // 100 gives a path from 0.5 to 99.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter.fillPath(path, fill);
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
}

} // namespace lisorel
