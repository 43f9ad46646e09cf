#include "engine/promptertextcontroller.h"

#include "base/background.h"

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

namespace {

// Layout coordinates are content coordinates: no margin around the text.
void prepare(QTextDocument& document)
{
    setLayoutMargin(document, 0);
    document.setUndoRedoEnabled(false);
}

} // namespace

PrompterTextController::PrompterTextController(Services services, QObject* parent)
    : QObject(parent), m_scheduler(services.scheduler), m_document(std::make_shared<QTextDocument>())
{
    prepare(*m_document);
    m_paintPalette.setColor(QPalette::Text, m_baseTextColor);
}

PrompterTextController::~PrompterTextController() = default;

bool PrompterTextController::update(const Text& source, double columnWidth, const QColor& textColor,
                                    const TextColoring::Options& coloring, double fontSize)
{
    setBaseTextColor(textColor);
    setColumnWidth(columnWidth);
    const Styling styling{textColor, coloring, fontSize};
    // A large text is also coloured and sized on the pool thread.
    if (source && source->length() >= kLaidOutInStepsFrom && !isCached(source, styling)) {
        if (!(m_pending && m_pending->text == source && m_pending->styling == styling))
            prepareInSteps(source, styling);
        return false;
    }
    return applyText(normalizedText(source, textColor, coloring, fontSize));
}

bool PrompterTextController::isCached(const Text& source, const Styling& styling) const
{
    return m_cachedNormalized && m_cachedSource.lock() == source && m_cachedStyling == styling;
}

PrompterTextController::Text PrompterTextController::styled(const AttributedText& source, const Styling& styling)
{
    // Run by run into a new text: resizing runs in place would merge the runs
    // again after each one, a pass over all of them per run.
    AttributedText resized;
    for (const AttributedText::Run& run : source.runs()) {
        AttributedText piece(source.string().mid(run.start, run.length), run.attributes);
        resizeFontRun(run.attributes.font, 0, run.length, styling.fontSize, piece);
        resized.append(piece);
    }
    return std::make_shared<const AttributedText>(TextColoring::apply(resized, styling.textColor, styling.coloring));
}

PrompterTextController::Text PrompterTextController::normalizedText(const Text& source, const QColor& textColor,
                                                                    const TextColoring::Options& coloring,
                                                                    double fontSize)
{
    if (!source)
        return m_cachedNormalized;
    const Styling styling{textColor, coloring, fontSize};
    if (!isCached(source, styling))
        remember(source, styling, styled(*source, styling));
    return m_cachedNormalized;
}

void PrompterTextController::remember(const Text& source, const Styling& styling, Text normalized)
{
    m_cachedSource = source;
    m_cachedStyling = styling;
    m_cachedNormalized = std::move(normalized);
}

bool PrompterTextController::applyText(const Text& text, bool force)
{
    if (!text)
        return false;
    if (!force && m_pending && m_pending->text == text && !m_pending->styling)
        return false;
    if (!force && m_shownText == text) {
        cancelPending();
        return false;
    }
    if (text->length() >= kLaidOutInStepsFrom) {
        prepareInSteps(text, std::nullopt);
        return false;
    }
    cancelPending();
    // A large text shown last kept its width while the new one was made ready.
    setLayoutWidth(*m_document, m_columnWidth);
    text->writeTo(*m_document);
    textShown(text);
    return true;
}

void PrompterTextController::prepareInSteps(const Text& text, const std::optional<Styling>& styling)
{
    const int generation = ++m_pendingGeneration;
    m_pending = Pending{text, styling, nullptr, nullptr};
    runInBackground(
        this,
        [text, styling] {
            Prepared prepared{styling ? styled(*text, *styling) : text, nullptr};
            prepared.document = documentForMainThread(*prepared.text);
            return prepared;
        },
        [this, generation](const Prepared& prepared) {
            if (generation == m_pendingGeneration)
                layOutPending(prepared);
        });
}

void PrompterTextController::layOutPending(const Prepared& prepared)
{
    m_pending->shown = prepared.text;
    m_pending->document = prepared.document;
    const Document& document = prepared.document;
    prepare(*document);
    setLayoutWidth(*document, m_columnWidth);
    // The layout begins with the first lines and goes on in steps on its own
    // timer, telling of each step.
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &PrompterTextController::showPendingWhenLaidOut);
    showPendingWhenLaidOut();
}

void PrompterTextController::showPendingWhenLaidOut()
{
    if (!m_pending || !m_pending->document)
        return;
    // Laid out from the top: the last paragraph has lines once all have.
    if (m_pending->document->lastBlock().layout()->lineCount() == 0)
        return;
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    disconnect(pending.document->documentLayout(), nullptr, this, nullptr);
    if (pending.styling)
        remember(pending.text, *pending.styling, pending.shown);
    m_document = std::move(pending.document);
    textShown(pending.shown);
}

void PrompterTextController::cancelPending()
{
    ++m_pendingGeneration;
    m_pending.reset();
}

void PrompterTextController::textShown(const Text& text)
{
    m_shownText = text;
    ++m_textVersion;
    m_linesDirty = true;
    // The old mark and the green word belonged to the old characters; the range
    // is kept and painted again by the next highlight.
    m_changeMark.reset();
    m_highlightPainted = false;
    flashChangeMark();
    rebuildDecorations();
    emit layoutChanged();
}

void PrompterTextController::setColumnWidth(double width)
{
    if (width == m_columnWidth)
        return;
    m_columnWidth = width;
    if (m_pending && m_pending->document)
        setLayoutWidth(*m_pending->document, width);
    // A large text shown is laid out anew at the new width in steps, and keeps
    // its lines meanwhile.
    if (m_shownText && m_shownText->length() >= kLaidOutInStepsFrom) {
        if (!m_pending)
            prepareInSteps(m_shownText, std::nullopt);
        return;
    }
    setLayoutWidth(*m_document, width);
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
    return range.end() <= m_document->characterCount() - 1;
}

void PrompterTextController::rebuildDecorations()
{
    m_decorations.clear();
    auto add = [this](const TextRange& range, auto setFormat) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document.get());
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
    // The layout is completed up to the last paragraph (size() alone stops at
    // 2^23 points down: Qt counts its own coordinates no further).
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    layout->blockBoundingRect(m_document->lastBlock());
    m_height = m_document->size().height();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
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
    if (start + length > m_document->characterCount() - 1)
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
    m_document->documentLayout()->draw(&painter, context);
}

} // namespace lisorel
