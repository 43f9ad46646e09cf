/*
 * Small settings widgets that show a state and report what the user asks for. SegmentedControl and
 * ColorWell have silent setters for the program, while a click goes through choose() or pick(),
 * which updates the widget first and then emits. SettingsCheckBox works the other way round: it
 * calls its callback first and then reads the state back from the model. Disclosure emits from
 * setOpen() itself, whoever calls it. The label helpers at the end take their font size from the
 * parent, and the two that read its font need a parent that is not null.
 */
#include "settings/ui/settingscontrols.h"

#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "settings/helpmarkup.h"
#include "settings/ui/blockwidgets.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {
// A check box whose click only asks: the state shown is set from outside.
class AskingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this just before it emits clicked(). Since it changes nothing, isChecked() still
    // gives the old state when the click handler runs.
    void nextCheckState() override {}
};
} // namespace

// Both callbacks may be empty: a click then asks nobody, or the box keeps the state it has. The
// callbacks run for as long as the widget lives, so whatever they capture has to outlive it.
SettingsCheckBox::SettingsCheckBox(const CheckBoxText& text, std::function<bool()> value,
                                   std::function<void(bool)> onToggle, QWidget* parent, CaptionStyle style)
    : QWidget(parent), m_value(std::move(value)), m_onToggle(std::move(onToggle))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_box = new AskingCheckBox(text.title, this);
    column->addWidget(m_box);
    connect(m_box, &QCheckBox::clicked, this, [this] {
        // The box still shows the old state here, so its opposite is the request: unticked gives
        // onToggle(true).
        if (m_onToggle)
            m_onToggle(!isChecked());
        // Reads the model back even if the request was refused: with value() still false after
        // onToggle(true), the box stays unticked.
        refresh();
    });
    // With an empty caption no label is made, and caption() returns null.
    if (!text.caption.isEmpty()) {
        m_caption = captionLabel(text.caption, this);
        if (style == CaptionStyle::Footnote)
            m_caption->setFont(textStyleFont(TextStyle::Footnote, font()));
        // The caption sits under the title, past the box.
        QStyleOptionButton option;
        option.initFrom(m_box);
        // The style knows how wide the box and its gap are, so the left edge of its contents area
        // is where the title starts.
        const int indent = m_box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, m_box).left();
        QMargins margins = m_caption->contentsMargins();
        margins.setLeft(indent);
        m_caption->setContentsMargins(margins);
        // A plain label has no click of its own; eventFilter() turns one on the caption into a
        // click on the box.
        m_caption->installEventFilter(this);
        column->addWidget(m_caption);
        m_box->setAccessibleDescription(text.caption);
    }
    refresh();
}

bool SettingsCheckBox::isChecked() const { return m_box->isChecked(); }

void SettingsCheckBox::refresh()
{
    // setChecked() emits toggled() but not clicked(), so a refresh cannot start another request.
    if (m_value)
        m_box->setChecked(m_value());
}

bool SettingsCheckBox::eventFilter(QObject* watched, QEvent* event)
{
    // Releasing the left button on the caption acts as a click on the box, through the same
    // handler and so with one request. A disabled control lets the event pass on unchanged.
    if (watched == m_caption && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) {
        m_box->setFocus(Qt::MouseFocusReason);
        m_box->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(labels[i]);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_group->addButton(segment, i);
        row->addWidget(segment);
        m_segments.push_back(segment);
        // clicked() comes from the user's action and not from setChecked(), which keeps
        // setCurrentIndex() silent. It also comes when the current segment is clicked again.
        connect(segment, &QToolButton::clicked, this, [this, i] { choose(i); });
    }
    // With no labels this returns at once, and the current index stays -1.
    setCurrentIndex(0);
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    return index >= 0 && index < count() ? m_segments[std::size_t(index)] : nullptr;
}

// An index out of range is ignored and the old choice stays.
void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    // Must be read before m_current changes, as it asks about the segment being left. Focus then
    // moves along with the choice and doesn't stay on a segment that Tab can no longer reach.
    const bool hadFocus = m_current >= 0 && m_segments[std::size_t(m_current)]->hasFocus();
    m_current = index;
    for (int i = 0; i < count(); ++i) {
        // An exclusive group refuses to uncheck its checked button. Going from segment 0 to 2, the
        // setChecked(false) on 0 has no effect, and it is checking 2 that clears 0.
        m_segments[std::size_t(i)]->setChecked(i == index);
        m_segments[std::size_t(i)]->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (hadFocus)
        m_segments[std::size_t(index)]->setFocus(Qt::TabFocusReason);
}

void SegmentedControl::choose(int index)
{
    // The state changes before the signal, so a receiver that asks currentIndex() gets the new
    // choice.
    setCurrentIndex(index);
    emit chosen(index);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // A right-to-left layout puts segment 0 at the right, so Left has to raise the index there. Up
    // and Down go with Left and Right. At either end the key is swallowed without wrapping: with
    // three segments and the last one current, Right finds 2 + 1 < 3 false and does nothing.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (m_current > 0 && !rtl)
            choose(m_current - 1);
        else if (rtl && m_current + 1 < count())
            choose(m_current + 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (m_current + 1 < count() && !rtl)
            choose(m_current + 1);
        else if (rtl && m_current > 0)
            choose(m_current - 1);
        return;
    default: QWidget::keyPressEvent(event);
    }
}

ColorWell::ColorWell(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent)
{
    setAccessibleName(accessibleName);
    setPlainToolTip(this, accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(m_color, this, this->accessibleName());
        // A cancelled dialog returns an invalid colour, which leaves the swatch alone and emits
        // nothing.
        if (picked.isValid())
            pick(picked);
    });
}

void ColorWell::setColor(const QColor& color)
{
    // Alpha is forced to 255 before comparing, so two colours that differ only in opacity count as
    // the same and cause no repaint.
    QColor opaque = color;
    opaque.setAlpha(255);
    if (opaque == m_color)
        return;
    m_color = opaque;
    update();
}

void ColorWell::pick(const QColor& color)
{
    // Converted to RGB because QColor's comparison also looks at the colour model: the same colour
    // in HSV would count as different. The signal is emitted even if the colour is the one already
    // shown.
    QColor opaque = color.toRgb();
    opaque.setAlpha(255);
    setColor(opaque);
    emit colorPicked(opaque);
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a 1-point pen on whole pixels. At the hinted 44 × 22 the frame
    // is 43 × 21, and the swatch, 4 further in on each side, is 35 × 13.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid), hasFocus() ? 2 : 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(outer, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(outer.adjusted(4, 4, -4, -4), 2, 2);
}

ColorCircle::ColorCircle(const QString& colorText, QWidget* parent) : QAbstractButton(parent), m_colorText(colorText)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(colorText);
}

void ColorCircle::setOutlineWidth(double width)
{
    if (width == m_outline)
        return;
    m_outline = width;
    update();
}

void ColorCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromColorText(m_colorText));
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawEllipse(circle);
    if (m_outline > 0 || hasFocus()) {
        // The chosen circle's outline wins over the focus ring: with an outline set, its width and
        // the text colour are used even under focus. Focus alone draws a 1-point ring in the
        // highlight colour.
        const double width = m_outline > 0 ? m_outline : 1;
        painter.setPen(QPen(palette().color(hasFocus() && m_outline == 0 ? QPalette::Highlight : QPalette::WindowText),
                            width));
        painter.setBrush(Qt::NoBrush);
        // A pen paints half its width on each side of the path, so moving in by half keeps the
        // ring inside the disc. With width 2 the 16-point disc gets a path 14 across, and the ring
        // runs from 16 to 12.
        painter.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
}

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toggle = new QToolButton(this);
    m_toggle->setText(title);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    // The section takes ownership of the content, which is deleted with it.
    content->setParent(this);
    column->addWidget(content);
    content->hide();
    connect(m_toggle, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
}

void Disclosure::setOpen(bool open)
{
    // Setting the current state again emits nothing, so a receiver of toggled() may call setOpen()
    // with the same value without looping.
    if (open == m_open)
        return;
    m_open = open;
    m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_toggle->setAccessibleDescription(open ? QStringLiteral("déplié") : QStringLiteral("replié"));
    m_content->setVisible(open);
    emit toggled(open);
}

QWidget* titleWithValue(const QString& title, QLabel* value, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(title, line), 1);
    // The caller keeps its pointer to the value label to update the text, but the line now owns
    // it.
    value->setParent(line);
    row->addWidget(value, 0, Qt::AlignRight);
    return line;
}

QLabel* valueLabel(QWidget* parent)
{
    auto* label = plainLabel(QString(), parent, false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports -1 points; the system font then keeps its own size.
    if (parent->font().pointSizeF() > 0)
        font.setPointSizeF(parent->font().pointSizeF());
    label->setFont(font);
    setSecondaryText(label);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    // The spacing is applied to the shown text only; SettingsCheckBox passes the raw caption as
    // its accessible description.
    auto* label = plainLabel(withFrenchSpacing(text), parent);
    label->setFont(textStyleFont(TextStyle::Caption, parent->font()));
    setSecondaryText(label);
    return label;
}

} // namespace lisorel
