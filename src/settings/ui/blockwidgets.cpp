#include "settings/ui/blockwidgets.h"

#include "base/ui/labels.h"
#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace lisorel {

NumberBadge::NumberBadge(int number, int diameter, QWidget* parent)
    : QWidget(parent), m_number(number), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    QFont font = textStyleFont(TextStyle::Caption, this->font());
    font.setBold(true);
    setFont(font);
}

void NumberBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(palette()));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
}

MarkedRow::MarkedRow(QWidget* marker, QWidget* text, int spacing, QWidget* parent)
    : QWidget(parent), m_marker(marker), m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // Centre the marker on the first line of the text, whichever is taller.
    const int line = text->fontMetrics().height();
    const int mark = marker->sizeHint().height();
    auto* markerBox = new QVBoxLayout;
    markerBox->setContentsMargins(0, std::max(0, (line - mark) / 2), 0, 0);
    markerBox->addWidget(marker);
    markerBox->addStretch(1);
    auto* textBox = new QVBoxLayout;
    textBox->setContentsMargins(0, std::max(0, (mark - line) / 2), 0, 0);
    textBox->addWidget(text);
    textBox->addStretch(1);
    row->addLayout(markerBox);
    row->addLayout(textBox, 1);
    marker->setParent(this);
    text->setParent(this);
}

QWidget* symbolLabel(const QString& symbol, const QString& text, QWidget* parent, const QColor& symbolColor)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("symbol"));
    const int size = box->fontMetrics().height();
    const QColor color = symbolColor.isValid() ? symbolColor : box->palette().color(QPalette::WindowText);
    icon->setPixmap(symbolIcon(symbol, color, size).pixmap(size, size));
    icon->setAccessibleName(symbol);
    auto* label = plainLabel(text, box);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return box;
}

} // namespace lisorel
