#include "engine/promptertextcontroller.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace lisorel {

QColor PrompterTextController::highlightColor() { return QColor(52, 199, 89); }

QColor PrompterTextController::changeMarkColor()
{
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(0.45f);
    return yellow;
}

PrompterTextController::PrompterTextController(Services services, QObject* parent)
    : QObject(parent), m_scheduler(services.scheduler)
{
    // Layout coordinates are content coordinates: no margin around the text.
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    m_paintPalette.setColor(QPalette::Text, m_baseTextColor);
}

PrompterTextController::~PrompterTextController() = default;

bool PrompterTextController::update(const Text& source, double columnWidth, const QColor& textColor,
                                    const TextColoring::Options& coloring, double fontSize)
{
    setBaseTextColor(textColor);
    setColumnWidth(columnWidth);
    return applyText(normalizedText(source, textColor, coloring, fontSize));
}

PrompterTextController::Text PrompterTextController::normalizedText(const Text& source, const QColor& textColor,
                                                                    const TextColoring::Options& coloring,
                                                                    double fontSize)
{
    if (!source)
        return m_cachedNormalized;
    if (m_cachedNormalized && m_cachedSource.lock() == source && m_cachedFontSize == fontSize
        && m_cachedTextColor == textColor && m_cachedColoring == coloring)
        return m_cachedNormalized;

    // Run by run into a new text: resizing runs in place would merge the runs
    // again after each one, a pass over all of them per run.
    AttributedText resized;
    for (const AttributedText::Run& run : source->runs()) {
        AttributedText piece(source->string().mid(run.start, run.length), run.attributes);
        resizeFontRun(run.attributes.font, 0, run.length, fontSize, piece);
        resized.append(piece);
    }
    auto colored = std::make_shared<const AttributedText>(TextColoring::apply(resized, textColor, coloring));

    m_cachedSource = source;
    m_cachedFontSize = fontSize;
    m_cachedTextColor = textColor;
    m_cachedColoring = coloring;
    m_cachedNormalized = std::move(colored);
    return m_cachedNormalized;
}

bool PrompterTextController::applyText(const Text& text, bool force)
{
    if (!text)
        return false;
    if (!force && m_lastAppliedText.lock() == text)
        return false;
    text->writeTo(m_document);
    m_lastAppliedText = text;
    ++m_textVersion;
    m_linesDirty = true;
    // The old mark and the green word belonged to the old characters; the range
    // is kept and painted again by the next highlight.
    m_changeMark.reset();
    m_highlightPainted = false;
    flashChangeMark();
    rebuildDecorations();
    emit layoutChanged();
    return true;
}

void PrompterTextController::setColumnWidth(double width)
{
    if (width == m_columnWidth)
        return;
    m_columnWidth = width;
    m_document.setTextWidth(width);
    m_linesDirty = true;
    emit layoutChanged();
}

void PrompterTextController::setBaseTextColor(const QColor& color)
{
    if (color == m_baseTextColor)
        return;
    m_baseTextColor = color;
    m_paintPalette.setColor(QPalette::Text, color);
}

void PrompterTextController::highlightWord(std::optional<TextRange> range)
{
    // Nothing is shown yet: there is no word to paint or to restore.
    if (m_textVersion == 0)
        return;
    const bool paint = range && fits(*range);
    if (m_highlightedRange == range && m_highlightPainted == paint)
        return;
    m_highlightedRange = range;
    m_highlightPainted = paint;
    rebuildDecorations();
}

void PrompterTextController::flashChangeMark()
{
    if (!m_pendingChangeMark)
        return;
    const TextRange mark = *m_pendingChangeMark;
    m_pendingChangeMark.reset();
    if (!fits(mark))
        return;
    m_changeMark = mark;
    // Each mark schedules its own removal, which clears whatever mark is shown
    // then: a second edit soon after the first is cleared with it.
    m_changeMarkRemovals.remove_if([](const Timer& timer) { return !timer.isActive(); });
    m_changeMarkRemovals.push_back(m_scheduler.singleShot(kChangeMarkSeconds, [this] {
        if (!m_changeMark)
            return;
        m_changeMark.reset();
        rebuildDecorations();
    }));
}

bool PrompterTextController::fits(const TextRange& range) const
{
    if (m_textVersion == 0 || range.start < 0 || range.length <= 0)
        return false;
    // The document counts one more character than the text: its final paragraph end.
    return range.end() <= m_document.characterCount() - 1;
}

void PrompterTextController::rebuildDecorations()
{
    m_decorations.clear();
    auto add = [this](const TextRange& range, auto setFormat) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&m_document);
        selection.cursor.setPosition(range.start);
        selection.cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
        setFormat(selection.format);
        m_decorations.push_back(selection);
    };
    if (m_changeMark && fits(*m_changeMark))
        add(*m_changeMark, [](QTextCharFormat& format) { format.setBackground(changeMarkColor()); });
    if (m_highlightPainted && m_highlightedRange && fits(*m_highlightedRange))
        add(*m_highlightedRange, [](QTextCharFormat& format) { format.setForeground(highlightColor()); });
    emit decorationsChanged();
}

void PrompterTextController::ensureLines() const
{
    if (!m_linesDirty)
        return;
    m_linesDirty = false;
    m_lineStart.clear();
    m_lineBox.clear();
    m_height = 0;
    if (m_textVersion == 0)
        return;
    // size() completes the layout of the whole document.
    m_height = m_document.size().height();
    QAbstractTextDocumentLayout* layout = m_document.documentLayout();
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* textLayout = block.layout();
        if (!textLayout)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine line = textLayout->lineAt(i);
            const QRectF used = line.naturalTextRect();
            m_lineStart.push_back(block.position() + line.textStart());
            m_lineBox.push_back(MinimapLine{origin.y() + line.y(), line.height(), origin.x() + used.x(), used.width()});
        }
    }
}

std::optional<double> PrompterTextController::yPosition(int start, int length) const
{
    if (length <= 0 || start < 0 || m_textVersion == 0)
        return std::nullopt;
    if (start + length > m_document.characterCount() - 1)
        return std::nullopt;
    ensureLines();
    // The line that holds the range's first character.
    const auto it = std::upper_bound(m_lineStart.begin(), m_lineStart.end(), start);
    if (it == m_lineStart.begin())
        return std::nullopt;
    return m_lineBox[std::size_t(it - m_lineStart.begin() - 1)].y;
}

std::vector<MinimapLine> PrompterTextController::lineFragments() const
{
    ensureLines();
    std::vector<MinimapLine> lines;
    lines.reserve(m_lineBox.size());
    for (const MinimapLine& box : m_lineBox)
        if (box.width > 0.5)
            lines.push_back(box);
    return lines;
}

double PrompterTextController::usedHeight() const
{
    ensureLines();
    return m_height;
}

void PrompterTextController::draw(QPainter& painter, const QRectF& clip) const
{
    if (m_textVersion == 0)
        return;
    // Built from shared copies, so that a paint allocates nothing of its own.
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette = m_paintPalette;
    context.selections = m_decorations;
    // No clip or state of our own: the paint event's painter is already clipped
    // to its region, and saving the painter's state would cost an allocation.
    m_document.documentLayout()->draw(&painter, context);
}

} // namespace lisorel
