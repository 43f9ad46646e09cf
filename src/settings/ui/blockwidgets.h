#pragma once

#include "base/ui/labels.h"

#include <QColor>
#include <QWidget>

namespace lisorel {

// A number in white on a filled accent circle.
class NumberBadge : public QWidget {
    Q_OBJECT
public:
    NumberBadge(int number, int diameter, QWidget* parent = nullptr);
    int number() const { return m_number; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
    int m_diameter;
};

// A marker (badge, bullet, key cap) before a wrapping text, the marker centred
// on the text's first line.
class MarkedRow : public QWidget {
    Q_OBJECT
public:
    MarkedRow(QWidget* marker, QWidget* text, int spacing, QWidget* parent = nullptr);
    QWidget* marker() const { return m_marker; }
    QWidget* textWidget() const { return m_text; }

private:
    QWidget* m_marker;
    QWidget* m_text;
};

// A symbol and a text side by side.
QWidget* symbolLabel(const QString& symbol, const QString& text, QWidget* parent, const QColor& symbolColor = {});

} // namespace lisorel
