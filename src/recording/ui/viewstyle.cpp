#include "recording/ui/viewstyle.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

QFont styledFont(TextStyle style, const QFont& base)
{
    QFont font = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    const auto setSize = [&](double delta) { font.setPointSizeF(std::max(6.0, size + delta)); };
    switch (style) {
    case TextStyle::Title2: setSize(5); font.setWeight(QFont::DemiBold); break;
    case TextStyle::Title3: setSize(3); font.setWeight(QFont::DemiBold); break;
    case TextStyle::Headline: font.setWeight(QFont::DemiBold); break;
    case TextStyle::Body: break;
    case TextStyle::Callout: setSize(-0.5); break;
    case TextStyle::Footnote: setSize(-1.5); break;
    case TextStyle::Caption: setSize(-1.5); break;
    case TextStyle::Caption2: setSize(-2); font.setWeight(QFont::DemiBold); break;
    }
    return font;
}

QColor secondaryTextColor(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(styledFont(style, label->font()));
    label->setWordWrap(wrap);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* labelWithBoldName(const QString& before, const QString& name, const QString& after, TextStyle style,
                          QWidget* parent)
{
    auto* label = styledLabel(QString(), style, parent, true);
    label->setTextFormat(Qt::RichText);
    label->setText(before.toHtmlEscaped() + QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>")
                   + after.toHtmlEscaped());
    return label;
}

QPushButton* actionButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(QIcon::fromTheme(icon), text, parent);
    button->setAutoDefault(false);
    return button;
}

void makeProminent(QPushButton* button)
{
    const QPalette palette = button->palette();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 4px 10px; }")
            .arg(palette.color(QPalette::Highlight).name(), palette.color(QPalette::HighlightedText).name()));
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QVBoxLayout* replaceContent(QWidget*& content, QWidget* host, int margin, int spacing)
{
    if (content) {
        content->setObjectName(QStringLiteral("retired"));
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(host);
    host->layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

SheetDialog::SheetDialog(int width, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
}

QVBoxLayout* SheetDialog::freshContent(int spacing)
{
    return replaceContent(m_content, this, 22, spacing);
}

} // namespace lisorel
