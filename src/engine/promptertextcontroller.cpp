#include "engine/promptertextcontroller.h"

#include "engine/freedmemory.h"

#include "base/textformat.h"

#include "base/background.h"

#include <QPainter>
#include <QTimer>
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

// Where the pieces of a text of `length` characters start and end: after about
// `size` characters at the next paragraph break, which then belongs to neither
// piece (each piece is its paragraphs), else within a paragraph of twice that,
// after its last space there (or anywhere in a word that long).
std::vector<std::pair<int, int>> pieceRanges(const QString& text, int size)
{
    std::vector<std::pair<int, int>> ranges;
    const int length = int(text.size());
    int start = 0;
    while (length - start > size) {
        const int limit = std::min(length, start + 2 * size);
        int end = start + size;
        while (end < limit && !isParagraphBreak(text[end]))
            ++end;
        if (end < limit) {
            ranges.emplace_back(start, end - start);
            start = end + 1;
            continue;
        }
        if (limit == length)
            break;
        end = limit;
        while (end > start + size && text[end - 1] != QLatin1Char(' '))
            --end;
        if (end == start + size)
            end = limit;
        ranges.emplace_back(start, end - start);
        start = end;
    }
    ranges.emplace_back(start, length - start);
    return ranges;
}

} // namespace

PrompterTextController::PrompterTextController(Services services, QObject* parent)
    : QObject(parent), m_scheduler(services.scheduler)
{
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

void PrompterTextController::setSourceWords(const QString& text, Words words)
{
    m_wordsText = text;
    m_sourceWords = std::move(words);
}

PrompterTextController::Words PrompterTextController::wordsOf(const AttributedText& source) const
{
    return m_sourceWords && source.string() == m_wordsText ? m_sourceWords : nullptr;
}

PrompterTextController::Text PrompterTextController::styled(const AttributedText& source, const Styling& styling,
                                                            const std::vector<ScriptWord>* words)
{
    // Every run resized in one pass over a copy that shares the source's
    // characters; the runs that become equal are merged once, at the end.
    AttributedText colored = [&] {
        AttributedText resized = source;
        resized.modifyAttributes(0, resized.length(), [&](TextAttributes& attributes) {
            TextFont font = attributes.font.value_or(TextFont::system(styling.fontSize));
            font.pointSize = styling.fontSize;
            attributes.font = font;
        });
        return TextColoring::apply(resized, styling.textColor, styling.coloring, words);
    }();
    // The colouring hands its text back in no more room than it holds.
    return std::make_shared<const AttributedText>(std::move(colored));
}

PrompterTextController::Text PrompterTextController::normalizedText(const Text& source, const QColor& textColor,
                                                                    const TextColoring::Options& coloring,
                                                                    double fontSize)
{
    if (!source)
        return m_cachedNormalized;
    const Styling styling{textColor, coloring, fontSize};
    if (!isCached(source, styling))
        remember(source, styling, styled(*source, styling, wordsOf(*source).get()));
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
    m_column = columnOf(*text);
    textShown(text);
    return true;
}

PrompterTextController::Column PrompterTextController::columnOf(const AttributedText& text)
{
    Column column;
    for (const auto& [start, length] : pieceRanges(text.string(), kPieceCharacters)) {
        AttributedText piece = text.mid(start, length);
        // Shown, a sign keeps its space and its word on one line.
        piece.replaceCharacters(withFrenchNonBreakingSpaces(piece.string()));
        Document document = documentForMainThread(piece);
        // Layout coordinates are content coordinates: no margin around the text.
        setLayoutMargin(*document, 0);
        column.push_back(Piece{std::move(document), start});
    }
    return column;
}

void PrompterTextController::layOut(const Piece& piece) const
{
    setLayoutWidth(*piece.document, m_columnWidth);
    // Completed up to the last paragraph (size() alone stops at 2^23 points down).
    piece.document->documentLayout()->blockBoundingRect(piece.document->lastBlock());
    piece.height = piece.document->size().height();
}

void PrompterTextController::prepareInSteps(const Text& text, const std::optional<Styling>& styling)
{
    const int generation = ++m_pendingGeneration;
    m_pending = Pending{text, styling, nullptr, {}, 0};
    runInBackground(
        this,
        [text, styling, words = styling ? wordsOf(*text) : nullptr] {
            Prepared prepared{styling ? styled(*text, *styling, words.get()) : text, {}};
            prepared.column = columnOf(*prepared.text);
            return prepared;
        },
        [this, generation](const Prepared& prepared) {
            if (generation != m_pendingGeneration)
                return;
            m_pending->shown = prepared.text;
            m_pending->column = prepared.column;
            // What the pool thread needed to build them lies free in its heap.
            returnFreedMemory();
            layOutNextPiece(generation);
        });
}

void PrompterTextController::layOutNextPiece(int generation)
{
    if (generation != m_pendingGeneration || !m_pending)
        return;
    // One piece a turn: the window paints between two.
    if (m_pending->next < m_pending->column.size()) {
        layOut(m_pending->column[m_pending->next++]);
        QTimer::singleShot(0, this, [this, generation] { layOutNextPiece(generation); });
        return;
    }
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.styling)
        remember(pending.text, *pending.styling, pending.shown);
    m_column = std::move(pending.column);
    textShown(pending.shown);
    // The text and the layout shown before are gone.
    returnFreedMemory();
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
    // The pieces of a text on its way are laid out again from the first.
    if (m_pending)
        m_pending->next = 0;
    // A large text shown is laid out anew at the new width in steps, and keeps
    // its lines meanwhile.
    if (m_shownText && m_shownText->length() >= kLaidOutInStepsFrom) {
        if (!m_pending)
            prepareInSteps(m_shownText, std::nullopt);
        return;
    }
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
    return range.end() <= m_shownText->length();
}

void PrompterTextController::rebuildDecorations()
{
    m_decorations.clear();
    m_pieceDecorations.assign(m_column.size(), {});
    // Each piece the range meets gets its part.
    auto add = [this](const TextRange& range, auto setFormat) {
        for (std::size_t i = 0; i < m_column.size(); ++i) {
            const Piece& piece = m_column[i];
            const int length = piece.document->characterCount() - 1;
            const int from = std::max(range.start, piece.start) - piece.start;
            const int to = std::min(range.end(), piece.start + length) - piece.start;
            if (to <= from)
                continue;
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = QTextCursor(piece.document.get());
            selection.cursor.setPosition(from);
            selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
            setFormat(selection.format);
            m_decorations.push_back(selection);
            m_pieceDecorations[i].push_back(selection);
        }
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
    m_lineStart = {};
    m_lineBox = {};
    m_height = 0;
    if (m_textVersion == 0)
        return;
    // Counted first: a large text's table would otherwise keep up to twice its room.
    std::size_t lines = 0;
    for (const Piece& piece : m_column) {
        layOut(piece);
        for (QTextBlock block = piece.document->begin(); block.isValid(); block = block.next())
            if (const QTextLayout* textLayout = block.layout())
                lines += std::size_t(textLayout->lineCount());
    }
    m_lineStart.reserve(lines);
    m_lineBox.reserve(lines);
    for (std::size_t p = 0; p < m_column.size(); ++p) {
        const Piece& piece = m_column[p];
        // Pieces meet as two paragraphs would: the larger of the spacings between them.
        if (p > 0)
            m_height += std::max(m_column[p - 1].document->lastBlock().blockFormat().bottomMargin(),
                                 piece.document->begin().blockFormat().topMargin());
        piece.top = m_height;
        QAbstractTextDocumentLayout* layout = piece.document->documentLayout();
        for (QTextBlock block = piece.document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* textLayout = block.layout();
            if (!textLayout)
                continue;
            const QPointF origin = layout->blockBoundingRect(block).topLeft();
            for (int i = 0; i < textLayout->lineCount(); ++i) {
                const QTextLine line = textLayout->lineAt(i);
                const QRectF used = line.naturalTextRect();
                m_lineStart.push_back(piece.start + block.position() + line.textStart());
                m_lineBox.push_back(
                    MinimapLine{piece.top + origin.y() + line.y(), line.height(), origin.x() + used.x(), used.width()});
            }
        }
        m_height += piece.height;
    }
}

std::optional<double> PrompterTextController::yPosition(int start, int length) const
{
    if (length <= 0 || start < 0 || m_textVersion == 0)
        return std::nullopt;
    if (start + length > m_shownText->length())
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
    ensureLines();
    // Built from shared copies, so that a paint allocates nothing of its own.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = m_paintPalette;
    // The pieces that meet the clip: from the last one starting above it.
    auto piece = std::upper_bound(m_column.begin(), m_column.end(), clip.top(),
                                  [](double y, const Piece& p) { return y < p.top; });
    if (piece != m_column.begin())
        --piece;
    for (; piece != m_column.end() && piece->top < clip.bottom(); ++piece) {
        context.clip = clip.translated(0, -piece->top);
        context.selections = m_pieceDecorations[std::size_t(piece - m_column.begin())];
        // No clip or state of our own: the paint event's painter is already
        // clipped to its region, and saving its state would cost an allocation.
        painter.translate(0, piece->top);
        piece->document->documentLayout()->draw(&painter, context);
        painter.translate(0, -piece->top);
    }
}

} // namespace lisorel
