#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace lisorel {

// The derush window's text styles and its rounded backgrounds.
namespace derushstyle {

enum class TextStyle { title, headline, body, callout, caption };
QFont font(const QWidget* widget, TextStyle style, bool bold = false);
// Secondary (captions, hints) and tertiary (dimmed) text colours.
QColor secondary(const QWidget* widget);
QColor tertiary(const QWidget* widget);
QColor withOpacity(QColor colour, double opacity);
void setTextColour(QWidget* widget, const QColor& colour);
// A label in a style and colour; plain text, word-wrapped when asked.
QLabel* label(const QString& text, TextStyle style, QWidget* parent, bool wrap = false);

} // namespace derushstyle

// A widget drawn on a rounded rectangle: a fill and, optionally, an outline.
class DerushPanel : public QWidget {
    Q_OBJECT
public:
    explicit DerushPanel(double radius, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    QColor m_fill = Qt::transparent;
    QColor m_outline = Qt::transparent;
};

} // namespace lisorel
