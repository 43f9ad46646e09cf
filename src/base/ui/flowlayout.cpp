/*
 * Wraps items onto lines by their size hints, in the order they were added except that trailing
 * ones go last. One routine, arrange(), serves both passes: heightForWidth() runs it only to
 * measure and setGeometry() runs it to place, so the height announced matches the lines laid out.
 * Items that report themselves empty, such as hidden widgets, take neither room nor spacing. The
 * layout owns its layout items, not the widgets they wrap.
 */
#include "base/ui/flowlayout.h"

#include <QWidget>

#include <algorithm>

namespace lisorel {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() gives up ownership of the item and returns null once the list is empty, which ends
    // the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addWidget(QWidget* widget, bool trailing)
{
    // Gives the widget the parent this layout manages, which wrapping it in a QWidgetItem does not
    // do.
    addChildWidget(widget);
    m_items.append({new QWidgetItem(widget), trailing});
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append({item, false}); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Callers walk a layout by raising the index until null comes back, so an index past the end
    // is a normal question.
    return index >= 0 && index < m_items.size() ? m_items.at(index).item : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index).item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest piece that cannot be split: one widget, or the trailing group.
    int widest = 0;
    // Width of the whole trailing group with its gaps: widgets of 20 and 30 with spacing 6 count
    // as 56.
    int trailing = 0;
    for (const Entry& e : m_items) {
        if (e.item->isEmpty())
            continue;
        const int w = e.item->minimumSize().width();
        if (e.trailing)
            trailing += (trailing ? m_spacing : 0) + w;
        else
            widest = std::max(widest, w);
    }
    // One line high: the layout that holds it asks heightForWidth for the height
    // at the width it gets, so a narrow line count never holds the window tall.
    const QMargins m = contentsMargins();
    return {std::max(widest, trailing) + m.left() + m.right(), sizeHint().height()};
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size puts everything on a single line; wrapping starts only when less width is
    // given.
    int width = 0;
    int height = 0;
    for (const Entry& e : m_items) {
        if (e.item->isEmpty())
            continue;
        width += (width ? m_spacing : 0) + e.item->sizeHint().width();
        height = std::max(height, e.item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Pieces placed whole on a line: each leading widget, and all trailing ones together.
    struct Piece {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
        bool trailing = false;
    };
    QList<Piece> pieces;
    Piece trailing;
    trailing.trailing = true;
    for (const Entry& e : m_items) {
        if (e.item->isEmpty())
            continue;
        const QSize size = e.item->sizeHint();
        // A leading widget opens a piece of its own, while trailing ones gather in one piece that
        // is appended last, wherever they were added.
        Piece& piece = e.trailing ? trailing : pieces.emplace_back();
        piece.width += (piece.items.isEmpty() ? 0 : m_spacing) + size.width();
        piece.height = std::max(piece.height, size.height());
        piece.items.append(e.item);
    }
    if (!trailing.items.isEmpty())
        pieces.append(trailing);

    int y = area.y();
    qsizetype i = 0;
    while (i < pieces.size()) {
        // One line: as many pieces as fit (at least one).
        qsizetype end = i;
        int used = 0;
        int height = 0;
        while (end < pieces.size()) {
            const int needed = used + (end > i ? m_spacing : 0) + pieces[end].width;
            // The first piece is taken even when wider than the area, or the outer loop would
            // never advance. At width 100 and spacing 6, pieces of 50, 40 and 30 need 50, 96 and
            // 132, so the third starts a new line.
            if (end > i && needed > area.width())
                break;
            used = needed;
            height = std::max(height, pieces[end].height);
            ++end;
        }
        if (apply) {
            int x = area.x();
            for (qsizetype p = i; p < end; ++p) {
                const Piece& piece = pieces[p];
                // QRect::right() is the last pixel inside, hence the + 1: in an area 100 wide from
                // 0, a group of 30 starts at 70. The maximum keeps a group that is too wide from
                // starting left of the area.
                if (piece.trailing)
                    x = std::max(x, area.right() + 1 - piece.width);
                for (QLayoutItem* item : piece.items) {
                    const QSize size = item->sizeHint();
                    // Centres the item in its line: one 20 high in a line of 30 sits 5 lower.
                    item->setGeometry(QRect(QPoint(x, y + (height - size.height()) / 2), size));
                    x += size.width() + m_spacing;
                }
            }
        }
        y += height + m_spacing;
        i = end;
    }
    // Takes off the gap added after the last line. Two lines of 20 with spacing 6 and no margins
    // leave y at 52 and give 46.
    const int bottom = pieces.isEmpty() ? area.y() : y - m_spacing;
    return bottom - rect.y() + contentsMargins().bottom();
}

} // namespace lisorel
