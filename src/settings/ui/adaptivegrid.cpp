#include "settings/ui/adaptivegrid.h"

#include "settings/helppanelcontent.h"

#include <algorithm>

namespace lisorel {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), m_minimumColumnWidth(minimumColumnWidth), m_columnSpacing(columnSpacing), m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int AdaptiveGridLayout::columnCount(int width) const
{
    return adaptiveColumnCount(width, m_minimumColumnWidth, m_columnSpacing);
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize AdaptiveGridLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = m_minimumColumnWidth + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // Narrower than one column still fits: the column narrows and the texts
    // wrap. The height is the one for the real width (heightForWidth): a
    // minimum taken at the narrowest width would make every frame around the
    // grid scroll for nothing.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins m = contentsMargins();
    return {std::min(width, m_minimumColumnWidth) + m.left() + m.right(), height + m.top() + m.bottom()};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnCount(area.width());
    const int columnWidth = std::max(1, (area.width() - (columns - 1) * m_columnSpacing) / columns);
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            visible.append(item);
    int y = area.top();
    for (int first = 0; first < visible.size(); first += columns) {
        const int last = std::min<int>(first + columns, visible.size());
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = visible[i];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply)
            for (int i = first; i < last; ++i) {
                QLayoutItem* item = visible[i];
                const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
                const int x = area.left() + (i - first) * (columnWidth + m_columnSpacing);
                item->setGeometry(QRect(x, y, columnWidth, h));
            }
        y += rowHeight + (last < visible.size() ? m_rowSpacing : 0);
    }
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}

} // namespace lisorel
