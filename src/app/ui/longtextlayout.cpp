/*
 * Lays out a long rich text one paragraph at a time, so that it can be shown before its lines are
 * made. A paragraph gets a height and the space above it; until it is laid out, an estimate stands
 * in for its height. The laid-out paragraphs are always an unbroken run from the start, counted by
 * m_laidOut, and the tops are running sums that are right up to m_topsValid. Drawing and hit
 * testing lay out down to the y they need, while a timer does the rest in short steps. An edit
 * replaces the entries of the paragraphs it touched, and a change of the whole text or page starts
 * again.
 */
#include "app/ui/longtextlayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lisorel {

namespace {

// What one step of the layout from the event loop may take, in milliseconds.
constexpr int kStepMilliseconds = 8;
// The most paragraphs an edit lays out at once (a few milliseconds' worth).
constexpr int kParagraphsAtOnce = 200;

// The alignment a paragraph's lines take, left and right as seen for its direction.
Qt::Alignment visualAlignment(Qt::Alignment align, Qt::LayoutDirection direction)
{
    if (!(align & Qt::AlignHorizontal_Mask))
        align |= Qt::AlignLeft;
    // Without AlignAbsolute, left means the side where the text begins, so for a right-to-left
    // paragraph the XOR swaps the two bits. The flag then marks the result as settled: passing it
    // through here again changes nothing. Centred and justified text goes through as it is.
    if (!(align & Qt::AlignAbsolute) && (align & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            align ^= (Qt::AlignLeft | Qt::AlignRight);
        align |= Qt::AlignAbsolute;
    }
    return align;
}

} // namespace

LongTextLayout::LongTextLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

// Reads the text's area from the root frame's format. With a page 800 wide, side margins of 40 and
// border plus padding of 4, the text starts at 44 and its lines are 712 wide. The width is kept to
// at least 1, since lines are wrapped to it.
LongTextLayout::Page LongTextLayout::page() const
{
    const QTextDocument* doc = document();
    const QTextFrameFormat format = doc->rootFrame()->frameFormat();
    const double edge = format.border() + format.padding();
    Page page;
    page.width = doc->pageSize().width();
    page.left = format.leftMargin() + edge;
    page.top = format.topMargin() + edge;
    page.bottom = format.bottomMargin() + edge;
    page.lineWidth = std::max(1.0, page.width - page.left - format.rightMargin() - edge);
    return page;
}

// Drops all measured heights and returns without laying out a paragraph: the timer, or a draw that
// comes sooner, does that.
void LongTextLayout::restart()
{
    const QTextDocument* doc = document();
    m_page = page();
    m_length = doc->characterCount();
    const int count = doc->blockCount();
    m_laidOut = 0;
    m_height.assign(count, estimate());
    m_space.assign(count, 0);
    // One entry more than there are paragraphs: the last one is the bottom of the last paragraph.
    m_tops.assign(count + 1, m_page.top);
    m_topsValid = 0;
    if (!m_steps.isActive())
        m_steps.start(0, this);
    // The size rests on estimates here, but gives the view a scroll range at once; it is reported
    // again as real heights replace them.
    reportSize();
    emit update();
}

// With 100,000 characters in 500 paragraphs, the average is 200. If a line holds about 102, that
// makes two lines, so a font 17 high gives 34.
double LongTextLayout::estimate() const
{
    // A line of the default font for each line's worth of an average paragraph's characters.
    const QTextDocument* doc = document();
    const QFontMetricsF metrics(doc->defaultFont());
    const double perLine = std::max(1.0, m_page.lineWidth / std::max(1.0, metrics.averageCharWidth()));
    const double perParagraph = double(doc->characterCount()) / std::max(1, doc->blockCount());
    return std::ceil(metrics.height()) * std::max(1.0, std::ceil(perParagraph / perLine));
}

// Neighbouring margins overlap instead of adding up: 12 below one paragraph and 8 above the next
// leave 12. The result depends on the previous paragraph too, so a change there must refresh it.
double LongTextLayout::spaceAbove(const QTextBlock& block)
{
    // As in Qt's layout, the first paragraph's top margin and the last one's
    // bottom margin leave no space: the page's margins are there.
    const QTextBlock previous = block.previous();
    return previous.isValid() ? std::max(block.blockFormat().topMargin(), previous.blockFormat().bottomMargin()) : 0;
}

// Breaks one paragraph into lines and stores its height and the space above it. The tops and
// m_laidOut are left to the caller, which must bring them up to date.
void LongTextLayout::layOut(const QTextBlock& block, int number) const
{
    QTextLayout* layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    const Qt::Alignment align = format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment()
                                                                                : option.alignment();
    option.setAlignment(visualAlignment(align, direction));
    if (format.nonBreakableLines())
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);

    const double left = format.leftMargin() + format.indent() * document()->indentWidth();
    const double width = std::max(1.0, m_page.lineWidth - left - format.rightMargin());
    double y = 0;
    double bottom = 0;
    layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        // Only the first line is indented. Left to right, it is narrowed and moved; right to left,
        // narrowing alone frees the room, because the line begins at its right edge.
        const double indent = first ? format.textIndent() : 0;
        line.setLineWidth(std::max(1.0, width - indent));
        const double x = direction == Qt::RightToLeft ? left : left + indent;
        line.setPosition(QPointF(x, y));
        const double natural = std::ceil(line.ascent() + line.descent() + line.leading());
        bottom = y + line.height();
        y += format.lineHeight(natural, 1.0);
    }
    layout->endLayout();
    m_height[number] = std::max(y, bottom);
    m_space[number] = spaceAbove(block);
}

// Lays out paragraphs in order, up to `number` or until the next one's top lies below y. None can
// be skipped, as m_laidOut only counts: from 40, a call for 54 lays out 40 to 54 and leaves 55.
void LongTextLayout::layOutThrough(int number, double y) const
{
    // With no paragraphs this gives -1, and the test below returns.
    number = std::min(number, int(m_height.size()) - 1);
    if (m_laidOut > number)
        return;
    top(m_laidOut); // the tops below are set again as the paragraphs are laid out
    QTextBlock block = document()->findBlockByNumber(m_laidOut);
    for (; block.isValid() && m_laidOut <= number && m_tops[m_laidOut] <= y; block = block.next()) {
        layOut(block, m_laidOut);
        m_tops[m_laidOut + 1] = m_tops[m_laidOut] + m_space[m_laidOut] + m_height[m_laidOut];
        // Tops further down may have been summed from the estimate just replaced, so they are
        // given up even if they were valid.
        m_topsValid = m_laidOut + 1;
        ++m_laidOut;
    }
}

void LongTextLayout::layOutThroughY(double y) const { layOutThrough(int(m_height.size()) - 1, y); }

// Extends the valid tops as far as asked and keeps them, so repeated calls cost nothing more.
// Asking for the paragraph count gives the bottom of the text.
double LongTextLayout::top(int number) const
{
    for (; m_topsValid < number; ++m_topsValid)
        m_tops[m_topsValid + 1] = m_tops[m_topsValid] + m_space[m_topsValid] + m_height[m_topsValid];
    return m_tops[number];
}

// With tops 40, 100 and 160, y = 120 gives paragraph 1. A y above the text gives the first and one
// below it the last. There must be at least one paragraph, which the callers check; the space
// above a paragraph counts as part of it.
int LongTextLayout::numberAt(double y) const
{
    const int count = int(m_height.size());
    top(count);
    // The last paragraph whose top is at or above y.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.begin() + count, y);
    return std::clamp(int(after - m_tops.begin()) - 1, 0, count - 1);
}

double LongTextLayout::height() const
{
    if (m_height.empty())
        return 0;
    return top(int(m_height.size())) + m_page.bottom;
}

// Sets the position at each use, because a paragraph moves whenever one above it gets a new
// height.
QPointF LongTextLayout::place(const QTextBlock& block, int number) const
{
    const QPointF at(m_page.left, top(number) + m_space[number]);
    block.layout()->setPosition(at);
    return at;
}

void LongTextLayout::reportSize()
{
    const QSizeF size = documentSize();
    if (size != m_reportedSize) {
        // Stored before the signal, so that a slot leading back here doesn't report the same size
        // again.
        m_reportedSize = size;
        emit documentSizeChanged(size);
    }
}

void LongTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const QTextDocument* doc = document();
    if (doc->pageSize().isNull()) {
        // Not shown: nothing is laid out until it has a page.
        m_page = Page();
        m_height.clear();
        m_space.clear();
        m_laidOut = 0;
        return;
    }
    const int length = doc->characterCount();
    // Qt announces a change of page size or default font in this form too, as if the whole text
    // were new.
    const bool whole = from == 0 && charsRemoved == 0 && charsAdded == length;
    const QSizeF pageSize = std::exchange(m_pageSize, doc->pageSize());
    // The page size must differ as well: a new default font leaves length and margins alike, yet
    // needs all lines made again.
    if (whole && length == m_length && page() == m_page && !m_height.empty() && pageSize != m_pageSize)
        return; // only the page's height changed, which this layout does not use
    if (whole || page() != m_page || m_height.empty()) {
        // A new text, a new width or margins, a new default font or text option.
        restart();
        return;
    }
    m_length = length;

    const int count = doc->blockCount();
    const QTextBlock first = doc->findBlock(from);
    // An edit reaching the end of the text would point past the last character, where there is no
    // block.
    const QTextBlock last = doc->findBlock(std::min(from + charsAdded, length - 1));
    const int begin = first.blockNumber();
    const int end = last.blockNumber() + 1;
    // Enter pressed inside paragraph 4 of 10 gives count 11 and added 1: [4, 6) replaces [4, 5).
    // Joining paragraphs 4 and 5 gives added -1, and [4, 5) replaces [4, 6).
    const int added = count - int(m_height.size());
    // The paragraphs [begin, end) take the place of [begin, end - added).
    const int oldEnd = std::clamp(end - added, begin, int(m_height.size()));
    // Both are read before the entries change, as the repainting below compares old and new
    // places.
    const double oldTop = top(begin);
    const double oldBottom = top(oldEnd);
    // A change of many paragraphs (a text put in place of another) is laid
    // out from its top as it is needed, as a new text is.
    const bool atOnce = m_laidOut >= oldEnd && end - begin <= kParagraphsAtOnce;
    if (end - begin != oldEnd - begin) {
        m_height.erase(m_height.begin() + begin, m_height.begin() + oldEnd);
        m_space.erase(m_space.begin() + begin, m_space.begin() + oldEnd);
        m_height.insert(m_height.begin() + begin, end - begin, atOnce ? 0 : estimate());
        m_space.insert(m_space.begin() + begin, end - begin, 0);
        m_tops.resize(count + 1);
    } else if (!atOnce) {
        std::fill(m_height.begin() + begin, m_height.begin() + end, estimate());
    }
    // The top of `begin` depends only on the paragraphs before it, so it stays valid.
    m_topsValid = std::min(m_topsValid, begin);
    if (atOnce) {
        m_laidOut += added;
        int number = begin;
        for (QTextBlock block = first; block.isValid() && number < end; block = block.next(), ++number)
            layOut(block, number);
        // The edit may have changed the last paragraph's bottom margin, which shows in the gap
        // above the next one; that one's lines stay as they are.
        if (end < count)
            m_space[end] = spaceAbove(last.next());
    } else {
        // Paragraphs after the edit lose their laid-out standing too, and are laid out again in
        // turn.
        m_laidOut = std::min(m_laidOut, begin);
    }
    // If the bottom stayed in place, nothing below moved and the changed strip is enough;
    // otherwise everything from the old top down is repainted.
    const double newBottom = top(end);
    if (newBottom == oldBottom)
        emit update(QRectF(0, oldTop, 1e9, newBottom - oldTop));
    else
        emit update(QRectF(0, oldTop, 1e9, 1e9));
    reportSize();
    if (!isComplete() && !m_steps.isActive())
        m_steps.start(0, this);
}

void LongTextLayout::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_steps.timerId()) {
        QAbstractTextDocumentLayout::timerEvent(event);
        return;
    }
    QElapsedTimer spent;
    spent.start();
    // The clock is read between batches of sixteen paragraphs, so a step can run over by one
    // batch.
    while (!isComplete() && !spent.hasExpired(kStepMilliseconds))
        layOutThrough(m_laidOut + 15);
    // A timer of interval 0 would otherwise keep firing. If drawing or hit testing finished the
    // layout first, this last tick still reports the size.
    if (isComplete())
        m_steps.stop();
    reportSize();
}

void LongTextLayout::draw(QPainter* painter, const PaintContext& context)
{
    const int count = int(m_height.size());
    if (count == 0)
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, height());
    // Done before the first paragraph is looked up, so that what is painted stands on real
    // heights.
    layOutThroughY(clip.bottom());
    int number = numberAt(clip.top());
    for (QTextBlock block = document()->findBlockByNumber(number); block.isValid(); block = block.next(), ++number) {
        const QPointF at = place(block, number);
        if (at.y() > clip.bottom())
            break;
        QTextLayout* layout = block.layout();
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            // Relative to the paragraph, a selection may start before it or end after it: with
            // start 100, one from 90 to 110 becomes -10 to 10.
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from) {
                selections.append({from, to - from, selection.format});
            } else if (!selection.cursor.hasSelection() && selection.format.hasProperty(QTextFormat::FullWidthSelection)
                       && block.contains(selection.cursor.position())) {
                const QTextLine line = layout->lineForTextPosition(selection.cursor.position() - start);
                int lineLength = line.textLength();
                // The block's length counts its separator, so length - 1 is the end of its text
                // and this is the last line.
                if (line.textStart() + lineLength == length - 1)
                    ++lineLength; // the line break with it
                selections.append({line.textStart(), lineLength, selection.format});
            }
        }
        // Drawn from the paragraph's top, so that the text's own coordinates
        // stay small however far down the paragraph lies.
        painter->save();
        painter->translate(0, at.y());
        const QPointF offset(0, -at.y());
        painter->setPen(context.palette.color(QPalette::Text));
        layout->draw(painter, offset, selections, clip.translated(0, -at.y()));
        int cursor = context.cursorPosition;
        // While an input method is composing, Qt passes the cursor as -(n + 2), n being its place
        // in the composed text: -5 means 3. A plain -1 means no cursor.
        const bool preedit = cursor < -1 && !layout->preeditAreaText().isEmpty();
        if ((cursor >= start && cursor < start + length) || preedit) {
            cursor = preedit ? layout->preeditAreaPosition() - (cursor + 2) : cursor - start;
            layout->drawCursor(painter, offset, cursor, m_cursorWidth);
        }
        painter->restore();
    }
    // Painting may have replaced estimates, so the height can differ now.
    reportSize();
}

// An exact hit outside the paragraph's lines gives -1, while a fuzzy one takes the nearest
// paragraph and line.
int LongTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    const int count = int(m_height.size());
    if (count == 0)
        return accuracy == Qt::FuzzyHit ? 0 : -1;
    layOutThroughY(point.y());
    const int number = numberAt(point.y());
    const QTextBlock block = document()->findBlockByNumber(number);
    const QPointF at = place(block, number);
    const QTextLayout* layout = block.layout();
    const QPointF inside = point - at;
    if (accuracy == Qt::ExactHit && !layout->boundingRect().contains(inside))
        return -1;
    if (layout->lineCount() == 0)
        return block.position();
    // The last line stands unless an earlier one reaches below the point, so a click under the
    // text lands on it; a click in the space above takes the first line.
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        if (inside.y() < layout->lineAt(i).rect().bottom()) {
            line = layout->lineAt(i);
            break;
        }
    }
    return block.position() + line.xToCursor(inside.x());
}

QSizeF LongTextLayout::documentSize() const { return QSizeF(std::max(0.0, m_page.width), height()); }

// Only the root frame has a place in this layout; other frames get an empty rectangle.
QRectF LongTextLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF LongTextLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid() || m_height.empty())
        return QRectF();
    const int number = block.blockNumber();
    // Lays out everything before the paragraph as well, so its place no longer rests on estimates;
    // for one far down, that is the costly part.
    layOutThrough(number);
    QRectF rect = block.layout()->boundingRect();
    rect.moveTopLeft(place(block, number));
    return rect;
}

} // namespace lisorel
