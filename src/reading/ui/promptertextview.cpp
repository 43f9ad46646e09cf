/*
 * Draws the reading text from cached pixmap bands, so a repaint does not run the controller's
 * drawing again for bands it still holds. The view is a window of limited height onto the text,
 * beginning at m_origin, and tile() makes a band when paintEvent() first needs it. Whatever
 * changes the look of the text has to call dropTiles(), or old bands would stay on screen.
 */
#include "reading/ui/promptertextview.h"

#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lisorel {

PrompterTextView::PrompterTextView(PrompterTextController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    m_tiles.reserve(kMaxTiles);
    connect(&m_controller, &PrompterTextController::layoutChanged, this, [this] {
        dropTiles();
        fitToText();
        update();
    });
    connect(&m_controller, &PrompterTextController::decorationsChanged, this, [this] {
        dropTiles();
        update();
    });
}

void PrompterTextView::dropTiles() { m_tiles.clear(); }

void PrompterTextView::resizeEvent(QResizeEvent* event)
{
    // The bands are as wide as the view.
    if (event->size().width() != event->oldSize().width())
        dropTiles();
    QWidget::resizeEvent(event);
}

void PrompterTextView::setInputs(const Inputs& inputs)
{
    if (inputs.background != m_inputs.background) {
        setAttribute(Qt::WA_OpaquePaintEvent, inputs.background.has_value());
        dropTiles();
        update();
    }
    // Stored before update(), because fitToText() reads the column width from here when
    // layoutChanged arrives.
    m_inputs = inputs;
    const QColor before = m_controller.baseTextColor();
    m_controller.update(m_inputs.attributedText, m_inputs.columnWidth, m_inputs.textColor, m_inputs.coloring,
                        m_inputs.fontSize);
    if (before != m_controller.baseTextColor()) {
        dropTiles();
        update();
    }
}

// Bands are kept unmirrored and flipped by the painter in paintEvent(), so none has to be drawn
// again.
void PrompterTextView::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

QSize PrompterTextView::sizeHint() const
{
    const double height = std::clamp(m_controller.usedHeight() - m_origin, 1.0, kWindowHeight);
    return QSize(int(std::ceil(m_inputs.columnWidth)), int(std::ceil(height)));
}

// Rounds down to a multiple of kOriginStep, so the origin stays put while the text moves within
// one step; a negative top gives 0.
double PrompterTextView::originFor(double shownTop)
{
    return std::floor(std::max(0.0, shownTop) / kOriginStep) * kOriginStep;
}

void PrompterTextView::setOrigin(double origin)
{
    if (origin == m_origin)
        return;
    m_origin = origin;
    fitToText();
    update();
}

void PrompterTextView::fitToText()
{
    const QSize size = sizeHint();
    if (size != this->size())
        resize(size);
    updateGeometry();
}

// Use the reference before the next call or dropTiles(), as either can remove the entry.
const QPixmap& PrompterTextView::tile(int index)
{
    const qreal ratio = devicePixelRatioF();
    for (Tile& cached : m_tiles)
        if (cached.index == index && cached.pixmap.devicePixelRatio() == ratio)
            return cached.pixmap;
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(kTileHeight * ratio)));
    const double bytes = 4.0 * pixels.width() * pixels.height();
    // A pixel counts as 4 bytes, so at ratio 2 a band costs four times as much as at 1 and about a
    // quarter as many are kept, within kMinTiles and kMaxTiles.
    const std::size_t keep = std::clamp(std::size_t(kTileBytes / std::max(bytes, 1.0)), kMinTiles, kMaxTiles);
    while (m_tiles.size() >= keep)
        m_tiles.erase(m_tiles.begin()); // the oldest band
    const double top = double(index) * kTileHeight;
    QPixmap pixmap(pixels);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(m_inputs.background.value_or(Qt::transparent));
    {
        QPainter painter(&pixmap);
        // Moves the band's top to 0, so the clip and the drawing below use text coordinates.
        painter.translate(0, -top);
        painter.setClipRect(QRectF(0, top, width(), kTileHeight));
        m_controller.draw(painter, QRectF(0, top, width(), kTileHeight));
    }
    m_tiles.push_back(Tile{index, std::move(pixmap)});
    return m_tiles.back().pixmap;
}

void PrompterTextView::paintEvent(QPaintEvent* event)
{
    if (m_controller.textVersion() == 0 || width() <= 0)
        return;
    const QRect area = event->rect();
    QPainter painter(this);
    if (m_mirrored) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    // Bands are counted from the top of the text, the block from its origin.
    const double top = m_origin + std::max(area.top(), 0);
    // QRect::bottom() is the last row inside, so an area that ends on a band's edge does not call
    // for the next band.
    const double bottom = m_origin + std::max(area.bottom(), 0);
    const int first = int(top / kTileHeight);
    const int last = int(bottom / kTileHeight);
    for (int index = first; index <= last; ++index)
        painter.drawPixmap(QPointF(0, double(index) * kTileHeight - m_origin), tile(index));
}

} // namespace lisorel
