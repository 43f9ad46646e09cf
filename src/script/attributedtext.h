#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QFont;
class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

namespace lisorel {

// A font as the text carries it. An empty family is the system font.
struct TextFont {
    QString family;
    double pointSize = 24;
    bool bold = false;
    bool italic = false;

    static TextFont system(double pointSize = 24) { return TextFont{QString(), pointSize, false, false}; }
    bool isSystem() const { return family.isEmpty(); }
    bool operator==(const TextFont&) const = default;
};

struct ParagraphStyle {
    enum class Alignment { Natural, Left, Center, Right, Justified };
    Alignment alignment = Alignment::Natural;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;
    double spacingBefore = 0;
    double spacingAfter = 0;
    double lineHeightMultiple = 0; // 0: natural
    bool operator==(const ParagraphStyle&) const = default;
};

// The attributes of one run. Absent values are "not set" (a run without a font
// is drawn in the system font at 24 points).
struct TextAttributes {
    std::optional<TextFont> font;
    std::optional<QColor> foreground;
    bool underline = false;
    QString link;
    std::optional<ParagraphStyle> paragraph;
    // Outline drawn around the glyphs: width in points (0: none) and colour.
    double strokeWidth = 0;
    std::optional<QColor> strokeColor;

    bool operator==(const TextAttributes& other) const;
};

// Characters plus attribute runs. Positions and lengths are UTF-16 units, like
// QString, so ranges map one to one onto QTextDocument positions. The runs always
// cover the whole string, in order, with equal neighbours merged.
//
// A copy shares the string and the runs with the text it was made from until
// either is changed, as QString does: a long text is handed around (to the
// editor, its sharing, a write) without copying its runs.
class AttributedText {
public:
    struct Run {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedText() = default;
    // The whole string with one set of attributes.
    AttributedText(QString string, TextAttributes attributes);
    // Plain text in the system font at 24 points, the form of unformatted text.
    static AttributedText plain(const QString& string);
    static TextAttributes defaultAttributes();

    const QString& string() const { return m_string; }
    int length() const { return int(m_string.size()); }
    bool isEmpty() const { return m_string.isEmpty(); }
    const std::vector<Run>& runs() const;

    // Attributes of the character at `position` (defaults past the end).
    TextAttributes attributesAt(int position) const;
    // Puts `string` in place of the characters, one for one, keeping the runs;
    // a string of another length changes nothing.
    void replaceCharacters(const QString& string);
    // The part [start, start + length), clamped to the text.
    AttributedText mid(int start, int length) const;
    void append(const AttributedText& other);
    void append(const QString& string, const TextAttributes& attributes);
    void setAttributes(int start, int length, const TextAttributes& attributes);
    // Calls `change` on the attributes of every run inside [start, start + length)
    // (runs are split at the range's ends first).
    template <class F>
    void modifyAttributes(int start, int length, F change)
    {
        splitAt(start);
        splitAt(start + length);
        for (auto& run : editRuns())
            if (run.start >= start && run.start + run.length <= start + length)
                change(run.attributes);
        normalize();
    }
    // Replaces [start, start + length) by `replacement` with its attributes.
    void replace(int start, int length, const AttributedText& replacement);

    // Layout and editing go through QTextDocument.
    void writeTo(QTextDocument& document) const;
    // Puts this text in place of what `document` holds as one undo step.
    void replaceIn(QTextDocument& document) const;
    static AttributedText fromDocument(const QTextDocument& document);
    // The part of fromDocument that the blocks `first` to `last` give, with the
    // break before `first` and the one after `last` where there are such.
    static AttributedText fromBlocks(const QTextDocument& document, const QTextBlock& first, const QTextBlock& last);

    // Appends one piece, merged with the last run when the attributes are equal
    // (cheap: builders call it once per piece).
    void appendPiece(const QString& string, const TextAttributes& attributes);
    // Gives back the room the string and the runs keep beyond what they hold:
    // a text put together piece by piece grew them by doubling, and its copies
    // share that room.
    void squeeze();

    bool operator==(const AttributedText& other) const;

private:
    void writeAt(QTextCursor& cursor) const;
    void splitAt(int position);
    void normalize();
    // Joins the runs either side of `position` when they are alike.
    void mergeRunsAt(int position);
    // The runs, for a change: no longer shared with any copy.
    std::vector<Run>& editRuns();

    QString m_string;
    // None while there are no runs.
    std::shared_ptr<std::vector<Run>> m_runs;
};

// Characters QTextCursor turns into a paragraph break.
bool isParagraphBreak(QChar c);

// Lays `document` out in lines `width` wide on a page as tall as Qt's layout
// coordinates go (a 32-bit count of 64ths of a point). Without a page height
// (what setTextWidth gives) the layout loops for ever once a text is taller than
// 2^23 points, and on any shorter page it loops for ever once a text outgrows a
// second page; on this one a text is always laid out to its end, though past
// the page its lines cannot be placed.
inline constexpr double kLayoutPageHeight = 2'147'483'647.0 / 64;
void setLayoutWidth(QTextDocument& document, double width);
// The margins of such a document: `margin` at the top and sides and none at the
// bottom, which Qt's layout would take off the page. Set before the text goes in
// (a frame's new margins lay out the whole text again at once).
void setLayoutMargin(QTextDocument& document, double margin);

// A new document holding `text`, without undo and not laid out yet. Made on
// whatever thread calls (a pool thread for a large text), it belongs to the main
// thread, where it is laid out, shown and deleted wherever its last reference goes.
std::shared_ptr<QTextDocument> documentForMainThread(const AttributedText& text);
// The same holding `after`, put in place of `before` as one undo step, so that
// an undo in the editor that shows it brings `before` back; its margins are set
// before that step (see setLayoutMargin).
std::shared_ptr<QTextDocument> replacementForMainThread(const AttributedText& before, const AttributedText& after,
                                                       double margin);

// The Qt forms of the attributes, shared by the document conversion, layout and the
// editor. Read back, they give the attributes that were written (marks in user
// properties keep what Qt cannot say, and are trusted only while the visible
// properties still match what was written).
// The run's font at `size` points (the system font when the run has none), set on
// [start, start + length) of `target`. The reading text is laid out this way.
void resizeFontRun(const std::optional<TextFont>& font, int start, int length, double size,
                   AttributedText& target);

QFont qtFont(const TextFont& font);
QTextCharFormat toCharFormat(const TextAttributes& attributes);
// The paragraph style is not part of a character format: it comes back unset.
TextAttributes attributesFromCharFormat(const QTextCharFormat& format);
QTextBlockFormat toBlockFormat(const std::optional<ParagraphStyle>& style);
std::optional<ParagraphStyle> paragraphStyleFromBlockFormat(const QTextBlockFormat& format);

} // namespace lisorel
