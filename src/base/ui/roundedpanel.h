#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace lisorel {

// A box drawn as a rounded rectangle, filled and optionally outlined, holding
// whatever layout it is given. Its colours are set, or taken from the palette
// each time it paints.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<QColor(const QPalette&)>;
    explicit RoundedPanel(qreal radius, QWidget* parent = nullptr);
    RoundedPanel(qreal radius, Paint fill, Paint outline = {}, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    Paint m_fill;
    Paint m_outline;
    QColor m_fillColor = Qt::transparent;
    QColor m_outlineColor = Qt::transparent;
};

} // namespace lisorel
