#pragma once

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>

#include <limits>
#include <vector>

class QTextBlock;

namespace lisorel {

// The layout of a very long text in the editor. Qt's own moves every paragraph
// below an edit, one by one, at each keystroke (a tenth of a second in a text
// of several megabytes); this one keeps each paragraph's height in a plain
// table, so that an edit lays out only the paragraphs it touched and the
// paragraphs below follow by a sum.
//
// It lays a text out as Qt's does for what a script holds: paragraphs with
// their alignment, margins, first-line indent and line height, characters with
// their formats; no tables, frames, lists or floating objects (the editor's
// texts have none). Paragraphs are laid out from the top as they are needed
// (painted, hit, asked for their place) and the rest in steps as the event loop
// turns; a paragraph not laid out yet counts as an estimate of its height.
class LongTextLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
    // Set by the text view (QTextEdit::setCursorWidth).
    Q_PROPERTY(int cursorWidth READ cursorWidth WRITE setCursorWidth)
public:
    explicit LongTextLayout(QTextDocument* document);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    int cursorWidth() const { return m_cursorWidth; }
    void setCursorWidth(int width) { m_cursorWidth = width; }

    // Whether every paragraph is laid out.
    bool isComplete() const { return m_laidOut == int(m_height.size()); }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Lays the whole text out again (a new width, a new text), from the top as needed.
    void restart();
    // Lays paragraph `number` out in its layout and stores its height and the
    // space above it.
    void layOut(const QTextBlock& block, int number) const;
    // The space above a paragraph: the larger of its top margin and the bottom
    // margin of the paragraph before.
    static double spaceAbove(const QTextBlock& block);
    // Lays the paragraphs out from the top through paragraph `number`, or
    // through the one at `y` if that comes first.
    void layOutThrough(int number, double y = std::numeric_limits<double>::infinity()) const;
    void layOutThroughY(double y) const;
    // Top of paragraph `number` (its space above included); `number` may be the
    // count of paragraphs, for the bottom of the last one.
    double top(int number) const;
    // The paragraph at `y` (the first or the last one outside the text).
    int numberAt(double y) const;
    // Puts the paragraph's layout at its place and returns that place.
    QPointF place(const QTextBlock& block, int number) const;
    double height() const;
    double estimate() const;
    void reportSize();

    // The page's width, its margins and the width a line has between them.
    struct Page {
        double width = -1, left = 0, top = 0, bottom = 0, lineWidth = 0;
        bool operator==(const Page&) const = default;
    };
    Page page() const;

    int m_cursorWidth = 1;
    Page m_page;
    QSizeF m_pageSize;
    int m_length = 0;
    // Per paragraph: its height and the space above it; those from m_laidOut on
    // are estimates.
    mutable std::vector<double> m_height, m_space;
    mutable int m_laidOut = 0;
    // Tops of the paragraphs, valid through m_topsValid.
    mutable std::vector<double> m_tops;
    mutable int m_topsValid = 0;
    QSizeF m_reportedSize;
    QBasicTimer m_steps;
};

} // namespace lisorel
