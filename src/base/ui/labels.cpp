#include "base/ui/labels.h"

#include "base/textformat.h"

#include <QEvent>
#include <QMargins>

#include <algorithm>
#include <QLabel>
#include <QWidget>

namespace lisorel {

namespace {

// A label keeps room above its first line for the accents of capitals, which
// its top would cut otherwise ("Écoulé" read as "Ecoulé" in small type). The
// room follows the font; set margins keep it by changing only their other sides.
class AccentRoomLabel final : public QLabel {
public:
    explicit AccentRoomLabel(QWidget* parent) : QLabel(parent) { keepRoom(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            keepRoom();
    }

private:
    void keepRoom()
    {
        const int room = accentsAboveAscent(font());
        if (room == m_room)
            return;
        QMargins margins = contentsMargins();
        margins.setTop(std::max(0, margins.top() - m_room) + room);
        m_room = room;
        setContentsMargins(margins);
    }

    int m_room = 0;
};

} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap)
{
    auto* label = new AccentRoomLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // A text that wraps keeps each French sign on the line of its word.
    label->setText(wrap ? withFrenchNonBreakingSpaces(text) : text);
    label->setWordWrap(wrap);
    return label;
}

QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap)
{
    QLabel* label = plainLabel(text, parent, wrap);
    label->setFont(textStyleFont(style, label->font()));
    return label;
}

QString plainToolTipText(const QString& text)
{
    // Written as rich text on purpose, with every character escaped.
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTipText(text)); }

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setSecondaryText(QWidget* widget)
{
    // From the palette the widget inherits, not its own: a colour set before
    // (or this one, set again) must not fade it twice.
    const QWidget* from = widget->parentWidget() ? widget->parentWidget() : widget;
    setTextColor(widget, secondaryColor(from->palette()));
}

} // namespace lisorel
