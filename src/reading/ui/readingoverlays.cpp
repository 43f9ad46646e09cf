/*
 * Draws the pieces that lie over the reading text: the reading line with its grip, one-line
 * capsules, the countdown disc and the next-line card. Their setters return early when handed what
 * they already hold, so callers may repeat a call on every frame. Capsules and the countdown paint
 * at the opacity of a Fade, which also shows and hides their widget; the line runs its own
 * animation, because its strip must stay shown to take hover at opacity 0. Where a piece has a
 * shadow, sizeHint() adds room for it and paintEvent() takes the same margin off again, so the two
 * must change together.
 */
#include "reading/ui/readingoverlays.h"

#include "base/ui/textstyle.h"
#include "engine/prompterengine.h"
#include "reading/readinggeometry.h"
#include "reading/readingscreen.h"
#include "reading/readingtexts.h"
#include "reading/ui/readingpainting.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lisorel {

using namespace ReadingPaint;

// --- Fade ---------------------------------------------------------------------------------

Fade::Fade(QWidget& widget, int milliseconds) : QObject(&widget), m_widget(widget)
{
    m_animation.setDuration(milliseconds);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // Each step stores the opacity and asks for a repaint; the widget reads opacity() in its
    // paintEvent, so nothing else has to be told.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        m_widget.update();
    });
    // A fade in ends with this signal too, hence the test of m_shown. The widget is hidden here
    // and not in setShown(), or it would vanish before its fade out had run.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            m_widget.hide();
    });
}

// Reverses a running fade from where it stands: at opacity 0.4 on the way in, setShown(false)
// fades from 0.4 to 0 rather than jumping to 1 first. m_shown starts false, so a first
// setShown(false) does nothing and the owner has to hide the widget itself when it is built.
void Fade::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    m_animation.stop();
    if (shown)
        m_widget.show();
    m_animation.setStartValue(m_opacity);
    m_animation.setEndValue(shown ? 1.0 : 0.0);
    m_animation.start();
}

// Stopping an animation halfway does not emit finished, so the handler that hides the widget is
// not reached; the end state of opacity and visibility is set by hand instead.
void Fade::finish()
{
    m_animation.stop();
    m_opacity = m_shown ? 1.0 : 0.0;
    m_widget.setVisible(m_shown);
    m_widget.update();
}

// --- Reading line ---------------------------------------------------------------------------

// The grip of the reading line, drawn at the line's opacity and colour; the
// pointer goes through it to what lies below.
class ReadingLineStrip::Grip final : public QWidget {
public:
    // The size comes from the metrics of the text although dots are painted, so the grip takes the
    // room the two characters would need.
    explicit Grip(const ReadingLineStrip& line, QWidget* parent) : QWidget(parent), m_line(line)
    {
        setObjectName(QStringLiteral("readingLineGrip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        const QFontMetricsF metrics(font());
        resize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())));
    }
    static QString text() { return QStringLiteral("⋮⋮"); }
    static QFont font() { return textStyleFont(TextStyle::Caption); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Opacity and colour are read from the strip at paint time. The grip is a widget of its
        // own, so the strip has to call update() on it as well whenever either of them changes.
        if (m_line.m_opacity <= 0)
            return;
        // The two vertical ellipses are drawn as dots of their own: the font's
        // glyphs come out as faint single pixels at this size.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_line.m_opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_line.m_color, 0.5));
        // With a font 16 high the radius is 1.6 and the step 4.8: three dots per column at -4.8, 0
        // and 4.8 from the middle, the two columns 3.2 to either side of it. Dots in a column so
        // keep a gap of one radius.
        const QFontMetricsF metrics(font());
        const double radius = std::max(1.5, metrics.height() / 10);
        const double step = std::max(3 * radius, metrics.height() / 4);
        const QPointF middle = QRectF(rect()).center();
        for (const double dx : {-step / 2 - radius / 2, step / 2 + radius / 2})
            for (const double dy : {-step, 0.0, step})
                painter.drawEllipse(QPointF(middle.x() + dx, middle.y() + dy), radius, radius);
    }

private:
    const ReadingLineStrip& m_line;
};

ReadingLineStrip::ReadingLineStrip(ReadingScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen)
{
    // The grip goes into the strip's parent, since a child of the strip would be cut off at the
    // strip's edges. Without a parent it has to live inside the strip.
    m_grip = new Grip(*this, parent ? parent : this);
    // Made after the strip, the grip would lie above it; this puts it directly below, so siblings
    // made later cover both.
    if (parent)
        m_grip->stackUnder(this);
    setObjectName(QStringLiteral("readingLine"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent() could not
    // see a hover.
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
    m_animation.setDuration(300);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // This animation changes the opacity alone and does not hide the strip at 0: a hidden widget
    // gets no hover, and the line could not be brought back by the pointer.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
        m_grip->update();
    });
}

// The grip belongs to the parent and would outlive the strip. If the parent has deleted it
// already, the QPointer is null and the delete does nothing.
ReadingLineStrip::~ReadingLineStrip() { delete m_grip; }

void ReadingLineStrip::placeGrip()
{
    // Its middle 8 points right of the line's left end and 14 points above the line.
    const QPoint origin = m_grip->parentWidget() == this ? QPoint() : pos();
    // A strip 24 high at (100, 300) with a grip of 20 by 16 gives the middle (118, 298), so the
    // grip's top left corner lands on (108, 290). Inside the strip itself the origin is (0, 0), as
    // positions then count from the strip's own corner.
    const QPointF middle(origin.x() + 8 + m_grip->width() / 2.0, origin.y() + height() / 2.0 - 14);
    m_grip->move(QPoint(int(std::lround(middle.x() - m_grip->width() / 2.0)),
                        int(std::lround(middle.y() - m_grip->height() / 2.0))));
}

// As a sibling the grip does not follow the strip by itself: moving, resizing, showing and hiding
// are each passed on to it in these handlers.
void ReadingLineStrip::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeGrip();
}

void ReadingLineStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeGrip();
}

void ReadingLineStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_grip->show();
    placeGrip();
}

void ReadingLineStrip::hideEvent(QHideEvent* event)
{
    m_grip->hide();
    QWidget::hideEvent(event);
}

void ReadingLineStrip::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    m_grip->update();
}

// Compares with the goal of a running fade, not with the opacity of the moment: asking for 1 again
// while the line fades in leaves that fade alone, even when animated is false. A new goal starts
// from the present opacity, so turning back at 0.4 does not flicker.
void ReadingLineStrip::setLineOpacity(double opacity, bool animated)
{
    const double current = m_animation.state() == QAbstractAnimation::Running ? m_animation.endValue().toDouble()
                                                                              : m_opacity;
    if (opacity == current)
        return;
    m_animation.stop();
    if (!animated) {
        m_opacity = opacity;
        update();
        m_grip->update();
        return;
    }
    m_animation.setStartValue(m_opacity);
    m_animation.setEndValue(opacity);
    m_animation.start();
}

void ReadingLineStrip::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const double middle = height() / 2.0;
    painter.fillRect(QRectF(0, middle - ReadingLayout::kLineThickness / 2, width(), ReadingLayout::kLineThickness),
                     withAlpha(m_color, 0.35));
}

// The strip does not show the line itself. It tells the engine, and the reading screen answers the
// engine's change of peek with an animated setLineOpacity().
void ReadingLineStrip::enterEvent(QEnterEvent* event)
{
    m_screen.engine().peekReadingLine();
    QWidget::enterEvent(event);
}

void ReadingLineStrip::leaveEvent(QEvent* event) { QWidget::leaveEvent(event); }

// The press is kept in global coordinates because the strip moves with the line during a drag; a
// local position would shift under a pointer that stands still. A left press is not passed to the
// base class, so it stays accepted and does not start a drag of the text in the parent.
void ReadingLineStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_press = event->globalPosition();
    m_dragging = false;
}

void ReadingLineStrip::mouseMoveEvent(QMouseEvent* event)
{
    // Every hover keeps a hidden line shown.
    if (!(event->buttons() & Qt::LeftButton) || !m_press) {
        // While a button is held, moves from outside the strip arrive as well; those are no hover.
        if (rect().contains(event->position().toPoint()))
            m_screen.engine().peekReadingLine();
        return;
    }
    const QPointF moved = event->globalPosition() - *m_press;
    // The distance counts in any direction: a move of (6, 8) is exactly 10 long and starts the
    // drag. Once started, the drag goes on even when the pointer comes back closer than that.
    if (!m_dragging && std::hypot(moved.x(), moved.y()) < kDragThreshold)
        return;
    m_dragging = true;
    const double screenHeight = parentWidget() ? parentWidget()->height() : height();
    // Passes the whole vertical distance since the press, not the step since the last move,
    // together with the height of the area the line moves in.
    m_screen.dragReadingLine(moved.y(), screenHeight);
}

// A press that stayed under the threshold ends without a word to the screen, as no drag was begun
// there.
void ReadingLineStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (m_dragging)
        m_screen.endReadingLineDrag();
    m_press.reset();
    m_dragging = false;
}

// --- Capsule label ----------------------------------------------------------------------------

CapsuleLabel::CapsuleLabel(QWidget* parent) : QWidget(parent), m_fade(*this, 200)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Matches the fade, which starts as not shown.
    hide();
}

// The label does not resize itself: after a change its owner has to read sizeHint() again and set
// the geometry.
void CapsuleLabel::setContent(const QString& text, const QString& tail, const QColor& tailColor)
{
    if (text == m_text && tail == m_tail && tailColor == m_tailColor)
        return;
    m_text = text;
    m_tail = tail;
    m_tailColor = tailColor;
    updateGeometry();
    update();
}

void CapsuleLabel::setStyle(const Style& style)
{
    if (style == m_style)
        return;
    m_style = style;
    updateGeometry();
    update();
}

// A text 100 wide with a tail of 40 and a padding of 14 needs 100 + 6 + 40 + 28 = 174. maxWidth
// bounds the capsule without its shadow: at a limit of 560 and a shadow radius of 12 the widget
// may be 584 wide.
QSize CapsuleLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_style.font);
    double textWidth = metrics.horizontalAdvance(m_text);
    if (!m_tail.isEmpty())
        textWidth += 6 + metrics.horizontalAdvance(m_tail);
    const double margin = m_style.shadowRadius;
    const double width = std::min(textWidth + 2 * m_style.paddingX, m_style.maxWidth);
    return QSize(int(std::ceil(width + 2 * margin)),
                 int(std::ceil(metrics.height() + 2 * m_style.paddingY + 2 * margin)));
}

void CapsuleLabel::paintEvent(QPaintEvent*)
{
    if (m_fade.opacity() <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_fade.opacity());
    const double margin = m_style.shadowRadius;
    const QRectF box = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    // A soft shadow drawn as a few widening, fading rings.
    if (m_style.shadow.alpha() > 0)
        for (int ring = 4; ring >= 1; --ring) {
            // For a margin of 12 the rings reach out 12, 9, 6 and 3, the widest just to the
            // widget's edge. They overlap, so the shadow is densest next to the capsule, which is
            // drawn over them last.
            const double grow = margin * ring / 4;
            drawCapsule(painter, box.adjusted(-grow, -grow, grow, grow), withAlpha(m_style.shadow, 0.25 / ring));
        }
    drawCapsule(painter, box, m_style.fill, m_style.stroke);
    painter.setFont(m_style.font);
    const QFontMetricsF metrics(m_style.font);
    QRectF inner = box.adjusted(m_style.paddingX, m_style.paddingY, -m_style.paddingX, -m_style.paddingY);
    if (!m_tail.isEmpty()) {
        // The tail is placed first and gets at most half of the inner width; the main text takes
        // what is left. In 200 points a tail of 40 leaves 154, and one of 150 is cut to 100 and
        // leaves 94.
        const double tailWidth = std::min(metrics.horizontalAdvance(m_tail), inner.width() / 2);
        painter.setPen(m_tailColor);
        painter.drawText(QRectF(inner.right() - tailWidth, inner.top(), tailWidth, inner.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         metrics.elidedText(m_tail, Qt::ElideRight, tailWidth));
        inner.setRight(inner.right() - tailWidth - 6);
    }
    painter.setPen(m_style.textColor);
    // The latest words stay visible: a long text loses its start.
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_text, Qt::ElideLeft, inner.width()));
}

// --- Countdown ----------------------------------------------------------------------------------

CountdownView::CountdownView(QWidget* parent) : QWidget(parent), m_fade(*this, 250)
{
    setObjectName(QStringLiteral("countdown"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(kSide, kSide);
    hide();
}

// The last number is kept in m_lastShown, so the disc still has a digit to draw while it fades out
// after the value is gone. Going from 3 to 2 starts no new fade, as setShown(true) is then a
// repeat; the number is just repainted.
void CountdownView::setValue(std::optional<int> value)
{
    if (value == m_value)
        return;
    m_value = value;
    if (value)
        m_lastShown = *value;
    m_fade.setShown(value.has_value());
    update();
}

void CountdownView::paintEvent(QPaintEvent*)
{
    if (m_fade.opacity() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_fade.opacity());
    // It grows from nothing as it fades in, and shrinks as it fades out.
    const double scale = m_fade.opacity();
    // Scaling works from the painter's origin, so the origin is moved to the centre and back. At
    // opacity 0.5 the 320-point disc spans 80 to 240 in both directions instead of shrinking into
    // the top left corner.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(ReadingColors::red(), 0.85));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(uiFont(220, QFont::Black, Design::Rounded));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(m_value.value_or(m_lastShown)));
}

// --- Next-line cue ----------------------------------------------------------------------------------

namespace {
constexpr double kCueTitlePoints = 13;
constexpr double kCuePadX = 14;
constexpr double kCuePadY = 10;
// Room left around the card on each side. ReadingScreenView::placeCue() adds the same 12 when it
// places the card, so both must be changed together.
constexpr double kCueShadow = 12;
} // namespace

NextLineCueView::NextLineCueView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nextLineCue"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void NextLineCueView::setContent(const Content& content)
{
    if (content == m_content)
        return;
    // These three decide the card's size. The title is a single elided line, so a changed title,
    // such as new seconds in it, needs just a repaint.
    const bool resized = content.width != m_content.width || content.preview != m_content.preview
        || content.previewPointSize != m_content.previewPointSize;
    m_content = content;
    if (resized)
        updateGeometry();
    update();
}

// Measures the wrapped preview in a box so tall that it sets no limit. A width of 700 leaves 672
// for the text; very small widths are held at 1, so that the box does not turn negative. The font
// must be the one paintEvent() uses, or the card's height will not fit its text.
QRectF NextLineCueView::previewBox(double width) const
{
    const QFont preview = uiFont(m_content.previewPointSize, QFont::DemiBold);
    const double textWidth = std::max(1.0, width - 2 * kCuePadX);
    return QFontMetricsF(preview).boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, m_content.preview);
}

// A title 16 high over a preview of 60 gives 10 + 16 + 3 + 60 + 10 = 99, and 123 with the shadow's
// room above and below.
QSize NextLineCueView::sizeHint() const
{
    const double titleHeight = QFontMetricsF(uiFont(kCueTitlePoints, QFont::Bold)).height();
    const double height = kCuePadY + titleHeight + 3 + previewBox(m_content.width).height() + kCuePadY;
    return QSize(int(std::ceil(m_content.width + 2 * kCueShadow)), int(std::ceil(height + 2 * kCueShadow)));
}

void NextLineCueView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kCueShadow, kCueShadow, -kCueShadow, -kCueShadow);
    for (int ring = 4; ring >= 1; --ring) {
        const double grow = kCueShadow * ring / 4;
        // The radius grows with the ring, so the shadow's corners run parallel to the card's.
        drawRoundedBox(painter, card.adjusted(-grow, -grow, grow, grow), 10 + grow, withAlpha(Qt::black, 0.18 / ring));
    }
    drawRoundedBox(painter, card, 10, withAlpha(m_content.background, 0.92));
    // The speaker's colour along the left edge.
    drawRoundedBox(painter, QRectF(card.left(), card.top(), 5, card.height()), 2, m_content.speakerColor);
    // The outline comes after the coloured edge, which would otherwise cover it on the left.
    drawRoundedBox(painter, card, 10, Qt::transparent, withAlpha(m_content.textColor, 0.2));

    const QFont title = uiFont(kCueTitlePoints, QFont::Bold);
    const double titleHeight = QFontMetricsF(title).height();
    QRectF text = card.adjusted(kCuePadX, kCuePadY, -kCuePadX, -kCuePadY);
    painter.setPen(withAlpha(m_content.textColor, 0.75));
    painter.setFont(title);
    painter.drawText(QRectF(text.left(), text.top(), text.width(), titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(title).elidedText(m_content.title, Qt::ElideRight, text.width()));
    painter.setPen(m_content.textColor);
    painter.setFont(uiFont(m_content.previewPointSize, QFont::DemiBold));
    painter.drawText(QRectF(text.left(), text.top() + titleHeight + 3, text.width(), text.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_content.preview);
}

} // namespace lisorel
