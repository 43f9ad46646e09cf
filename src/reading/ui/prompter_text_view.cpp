/*
 * Shows the whole reading text as one widget and leaves layout and drawing to a
 * PrompterTextController, which it holds by reference and which has to outlive it. setInputs()
 * hands the text on; the controller's layoutChanged then resizes the view to the column width and
 * text height, while decorationsChanged just repaints. Painting passes on the exposed rectangle
 * alone.
 */
#include "reading/ui/prompter_text_view.h"

#include <QPaintEvent>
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
    connect(&m_controller, &PrompterTextController::layoutChanged, this, [this] {
        fitToText();
        update();
    });
    connect(&m_controller, &PrompterTextController::decorationsChanged, this, qOverload<>(&QWidget::update));
}

void PrompterTextView::setInputs(const Inputs& inputs)
{
    // Stored before update(), because sizeHint() reads the new column width when layoutChanged
    // arrives.
    m_inputs = inputs;
    const QColor before = m_controller.baseTextColor();
    m_controller.update(m_inputs.attributedText, m_inputs.columnWidth, m_inputs.textColor, m_inputs.coloring,
                        m_inputs.fontSize);
    if (before != m_controller.baseTextColor())
        update();
}

QSize PrompterTextView::sizeHint() const
{
    const double height = std::max(1.0, m_controller.usedHeight());
    return QSize(int(std::ceil(m_inputs.columnWidth)), int(std::ceil(height)));
}

void PrompterTextView::fitToText()
{
    const QSize size = sizeHint();
    if (size != this->size())
        resize(size);
    updateGeometry();
}

void PrompterTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_controller.draw(painter, QRectF(event->rect()));
}

} // namespace lisorel
