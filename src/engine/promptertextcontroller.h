#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "engine/textgeometry.h"
#include "script/attributedtext.h"
#include "script/scriptword.h"
#include "script/textcoloring.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QTextDocument>

#include <list>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace lisorel {

// The reading text laid out in one column: owns the document that the reading
// view paints, answers the engine's geometric questions from a table of line
// tops built once per layout (so each query is a binary search), and keeps the
// recognised word and the passage a peer just edited as paint-time decorations,
// which never touch the document and so never cost a relayout.
// The text is laid out as a column of pieces of about kPieceCharacters, each in
// a document of its own: Qt's layout places lines only within a 32-bit count of
// 64ths of a point, and lays each of its paragraphs out in one go.
// A large text is made ready without holding up the window: its pieces are
// built on a pool thread, then laid out here one per turn of the event loop
// while the text shown before stays in place, and it is shown once laid out.
class PrompterTextController final : public QObject, public TextGeometry {
    Q_OBJECT
public:
    // Texts are shared and compared by identity: the reading screen hands a new
    // object for every new text, and an unchanged object costs nothing.
    using Text = std::shared_ptr<const AttributedText>;

    static QColor highlightColor();  // the recognised word
    static QColor changeMarkColor(); // the passage just edited by a peer
    static constexpr double kChangeMarkSeconds = 6.0;

    // Texts of this many characters and more are laid out in steps.
    static constexpr int kLaidOutInStepsFrom = 100'000;
    // A piece ends at the first paragraph break after this many characters
    // (a longer paragraph is cut after a space).
    static constexpr int kPieceCharacters = 20'000;

    // Only the services' scheduler is used: it clears the change mark.
    explicit PrompterTextController(Services services, QObject* parent = nullptr);
    ~PrompterTextController() override;

    // TextGeometry.
    std::optional<double> yPosition(int start, int length) const override;
    std::vector<MinimapLine> lineFragments() const override;
    double usedHeight() const override;
    int textVersion() const override { return m_textVersion; }

    // The per-frame entry of the reading view: reflows at a new width and puts a
    // new coloured copy in only when the source, font size, colour or options
    // changed. Returns whether the document got a new text (a large text gets
    // there later, when it is laid out).
    bool update(const Text& source, double columnWidth, const QColor& textColor,
                const TextColoring::Options& coloring, double fontSize);

    // The source at `fontSize` (families and traits kept), coloured for reading;
    // the same object as last time while the four inputs are unchanged.
    Text normalizedText(const Text& source, const QColor& textColor, const TextColoring::Options& coloring,
                        double fontSize);
    // Puts `text` in the document unless it is the one already there (or force);
    // false too when a large text starts to be made ready, and is shown later.
    bool applyText(const Text& text, bool force = false);
    // The words of `text`, found by the engine: colouring that text takes them
    // instead of finding them again (for a large text, on the pool thread).
    void setSourceWords(const QString& text, std::shared_ptr<const std::vector<ScriptWord>> words);
    // Whether a large text (or the shown one at a new width) is being made ready.
    bool isPreparing() const { return m_pending.has_value(); }
    void setColumnWidth(double width);
    double columnWidth() const { return m_columnWidth; }
    void setBaseTextColor(const QColor& color);
    const QColor& baseTextColor() const { return m_baseTextColor; }

    // Paints `range` as the recognised word (none clears it). A range that does
    // not fit the text is remembered but not painted; before the first text
    // nothing happens. A new text is shown without it until the next call.
    void highlightWord(std::optional<TextRange> range);
    const std::optional<TextRange>& highlightedRange() const { return m_highlightedRange; }

    // A passage to mark as just changed when the next text is put in.
    void setPendingChangeMark(std::optional<TextRange> range) { m_pendingChangeMark = range; }
    const std::optional<TextRange>& pendingChangeMark() const { return m_pendingChangeMark; }
    // The passage marked now, if any.
    const std::optional<TextRange>& changeMark() const { return m_changeMark; }

    // The text shown (none before the first) and the documents of its pieces.
    const Text& shownText() const { return m_shownText; }
    int pieceCount() const { return int(m_column.size()); }
    const QTextDocument& document(int piece = 0) const { return *m_column.at(std::size_t(piece)).document; }
    // Paint-time decorations over the document (recognised word, change mark).
    const QVector<QAbstractTextDocumentLayout::Selection>& decorations() const { return m_decorations; }
    // Draws the lines that meet `clip` (content coordinates); the painter's own
    // clip, a paint event's region, bounds the pixels.
    void draw(QPainter& painter, const QRectF& clip) const;

signals:
    // A new text was put in, or the column width changed.
    void layoutChanged();
    // The recognised word or the change mark changed.
    void decorationsChanged();

private:
    using Document = std::shared_ptr<QTextDocument>;
    // One piece of the text: its document, where its characters start in the
    // text, and (once laid out) where its first line is in the column.
    struct Piece {
        Document document;
        int start = 0;
        mutable double top = 0;
        mutable double height = 0;
    };
    using Column = std::vector<Piece>;
    // Callable from any thread: the documents are not laid out yet.
    static Column columnOf(const AttributedText& text);
    void layOut(const Piece& piece) const;
    // How a source becomes the text shown.
    struct Styling {
        QColor textColor;
        TextColoring::Options coloring;
        double fontSize = 0;
        bool operator==(const Styling&) const = default;
    };
    using Words = std::shared_ptr<const std::vector<ScriptWord>>;
    // `words`, if any, are those of the source's characters.
    static Text styled(const AttributedText& source, const Styling& styling, const std::vector<ScriptWord>* words);
    // The source words, when they are those of `source`.
    Words wordsOf(const AttributedText& source) const;
    bool isCached(const Text& source, const Styling& styling) const;
    void remember(const Text& source, const Styling& styling, Text normalized);

    // A large text on its way: the text to show (or the source to style first),
    // then, once built, the text shown and its pieces, laid out up to `next`.
    struct Pending {
        Text text;
        std::optional<Styling> styling;
        Text shown;
        Column column;
        std::size_t next = 0;
    };
    struct Prepared {
        Text text;
        Column column;
    };
    void prepareInSteps(const Text& text, const std::optional<Styling>& styling);
    void layOutNextPiece(int generation);
    void cancelPending();
    // What follows a new text in the document, however it came.
    void textShown(const Text& text);
    void flashChangeMark();
    void rebuildDecorations();
    void ensureLines() const;
    bool fits(const TextRange& range) const;

    Scheduler& m_scheduler;
    Column m_column;
    double m_columnWidth = 0;
    QColor m_baseTextColor = Qt::white;
    int m_textVersion = 0;

    QString m_wordsText; // the text the words were found in
    Words m_sourceWords;
    std::weak_ptr<const AttributedText> m_cachedSource;
    std::optional<Styling> m_cachedStyling;
    Text m_cachedNormalized;
    Text m_shownText; // what the column holds
    std::optional<Pending> m_pending;
    int m_pendingGeneration = 0; // results of an older preparation are dropped

    std::optional<TextRange> m_highlightedRange;
    // Whether the range is painted on the text now shown (a new text shows none).
    bool m_highlightPainted = false;
    std::optional<TextRange> m_pendingChangeMark;
    std::optional<TextRange> m_changeMark;
    std::list<Timer> m_changeMarkRemovals;
    QVector<QAbstractTextDocumentLayout::Selection> m_decorations;
    // The same, each in its piece's document, for painting.
    std::vector<QVector<QAbstractTextDocumentLayout::Selection>> m_pieceDecorations;
    QPalette m_paintPalette; // the base text colour, shared by every paint

    // Line table of the current layout, rebuilt lazily after a new text or width.
    mutable bool m_linesDirty = true;
    mutable std::vector<int> m_lineStart;
    mutable std::vector<MinimapLine> m_lineBox; // y, height, used x, used width
    mutable double m_height = 0;
};

} // namespace lisorel
