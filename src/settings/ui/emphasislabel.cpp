#include "settings/ui/emphasislabel.h"

#include "settings/ui/textstyle.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>

namespace lisorel {

EmphasisLabel::EmphasisLabel(const EmphasisText& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    rebuild();
}

EmphasisLabel::EmphasisLabel(const QString& markup, QWidget* parent) : EmphasisLabel(parseEmphasis(markup), parent) {}

void EmphasisLabel::setEmphasis(const EmphasisText& text)
{
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void EmphasisLabel::setSecondary(bool secondary)
{
    if (secondary == m_secondary)
        return;
    m_secondary = secondary;
    update();
}

void EmphasisLabel::rebuild()
{
    m_document.clear();
    m_document.setDefaultFont(font());
    QTextOption option = m_document.defaultTextOption();
    // A word longer than the line breaks anywhere rather than being cut.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);
    QTextCursor cursor(&m_document);
    const int baseWeight = font().weight();
    for (const TextRun& run : m_text) {
        QTextCharFormat format;
        format.setFontWeight(run.bold ? std::max(int(QFont::Bold), baseWeight + 100) : baseWeight);
        // insertText takes the text as it is; a line break starts a new paragraph.
        cursor.insertText(run.text, format);
    }
    setAccessibleName(text());
    updateGeometry();
    update();
}

int EmphasisLabel::heightForWidth(int width) const
{
    m_document.setTextWidth(std::max(1, width));
    return int(std::ceil(m_document.size().height()));
}

QSize EmphasisLabel::sizeHint() const
{
    m_document.setTextWidth(-1);
    const int ideal = int(std::ceil(m_document.idealWidth()));
    const int width = std::min(ideal, 480);
    return {width, heightForWidth(width)};
}

QSize EmphasisLabel::minimumSizeHint() const
{
    const int width = std::min(sizeHint().width(), fontMetrics().averageCharWidth() * 8);
    return {width, heightForWidth(width)};
}

int EmphasisLabel::firstLineHeight() const
{
    m_document.setTextWidth(std::max(1, width()));
    const QTextBlock block = m_document.begin();
    if (block.isValid() && block.layout() && block.layout()->lineCount() > 0)
        return int(std::ceil(block.layout()->lineAt(0).height()));
    return fontMetrics().height();
}

void EmphasisLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, m_secondary ? secondaryColor(palette()) : palette().color(QPalette::WindowText));
    m_document.documentLayout()->draw(&painter, context);
}

void EmphasisLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace lisorel
