#include "settings/ui/emphasislabel.h"

#include "base/ui/textstyle.h"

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
        cursor.insertText(withFrenchSpacing(run.text), format);
    }
    m_heights.clear();
    m_idealWidth = -1;
    setAccessibleName(text());
    updateGeometry();
    update();
}

void EmphasisLabel::layOut(qreal width) const
{
    if (m_document.textWidth() != width)
        m_document.setTextWidth(width);
}

int EmphasisLabel::heightForWidth(int width) const
{
    width = std::max(1, width);
    const auto known = m_heights.constFind(width);
    if (known != m_heights.constEnd())
        return *known;
    layOut(width);
    const int height = int(std::ceil(m_document.size().height()));
    if (m_heights.size() > 64)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize EmphasisLabel::sizeHint() const
{
    // Measured with the font's metrics rather than a layout: layouts take the
    // height for the real width from heightForWidth, and a page asks every
    // label for its hint before it knows that width.
    QFont boldFont = font();
    boldFont.setWeight(QFont::Weight(std::max(int(QFont::Bold), font().weight() + 100)));
    const QFontMetricsF normal(font());
    const QFontMetricsF bold(boldFont);
    if (m_idealWidth < 0) {
        qreal line = 0, widest = 0;
        for (const TextRun& run : m_text) {
            const QStringList parts = run.text.split(QLatin1Char('\n'));
            for (int i = 0; i < parts.size(); ++i) {
                if (i > 0) {
                    widest = std::max(widest, line);
                    line = 0;
                }
                line += (run.bold ? bold : normal).horizontalAdvance(parts[i]);
            }
        }
        m_idealWidth = int(std::ceil(std::max(widest, line)));
    }
    constexpr int preferred = 480;
    const int width = std::min(m_idealWidth, preferred);
    int lines = int(text().count(QLatin1Char('\n'))) + 1;
    if (m_idealWidth > preferred)
        lines += m_idealWidth / preferred;
    return {width, int(std::ceil(lines * bold.lineSpacing()))};
}

QSize EmphasisLabel::minimumSizeHint() const
{
    // Layouts ask the height for the real width; laying the text out in a
    // sliver only to answer this would cost as much as the whole page.
    return {fontMetrics().averageCharWidth() * 8, fontMetrics().height()};
}

int EmphasisLabel::firstLineHeight() const
{
    layOut(std::max(1, width()));
    const QTextBlock block = m_document.begin();
    if (block.isValid() && block.layout() && block.layout()->lineCount() > 0)
        return int(std::ceil(block.layout()->lineAt(0).height()));
    return fontMetrics().height();
}

void EmphasisLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    layOut(width());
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
