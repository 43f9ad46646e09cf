/*
 * Holds a styled string as text plus runs of attributes, and carries it into Qt text documents and
 * back. The runs are in order, cover the string and are shared between copies until editRuns() is
 * called for a change. Writing turns paragraph breaks into blocks and marks the formats with what
 * Qt cannot express. Reading uses the font and paragraph marks while they still agree with the
 * visible format, so a change made in the document wins.
 */
#include "script/attributedtext.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace lisorel {

// Colours are compared by value. QColor's own comparison also looks at the colour model, so a red
// given as HSV would differ from the same red as RGB and keep equal runs apart.
bool TextAttributes::operator==(const TextAttributes& o) const
{
    auto sameColor = [](const std::optional<QColor>& a, const std::optional<QColor>& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || a->rgba64() == b->rgba64();
    };
    return font == o.font && sameColor(foreground, o.foreground) && underline == o.underline && link == o.link
        && paragraph == o.paragraph && strokeWidth == o.strokeWidth && sameColor(strokeColor, o.strokeColor);
}

AttributedText::AttributedText(QString string, TextAttributes attributes) : m_string(std::move(string))
{
    if (!m_string.isEmpty())
        editRuns().push_back(Run{0, length(), std::move(attributes)});
}

const std::vector<AttributedText::Run>& AttributedText::runs() const
{
    static const std::vector<Run> none;
    return m_runs ? *m_runs : none;
}

// A reference taken from runs() before this call may still point at the shared vector afterwards,
// so code that changes runs must go on with the one returned here.
std::vector<AttributedText::Run>& AttributedText::editRuns()
{
    // Runs that no copy shares are changed in place: no copy can start sharing
    // them meanwhile, as copies are made of a text, and this one is being changed.
    if (!m_runs)
        m_runs = std::make_shared<std::vector<Run>>();
    else if (m_runs.use_count() > 1)
        m_runs = std::make_shared<std::vector<Run>>(*m_runs);
    return *m_runs;
}

void AttributedText::squeeze()
{
    m_string.squeeze();
    if (m_runs && m_runs.use_count() == 1)
        m_runs->shrink_to_fit();
}

bool AttributedText::operator==(const AttributedText& other) const
{
    // The same vector needs no comparison. Otherwise the runs are compared one by one, which
    // counts on merged runs: {0,1}, {1,1} with equal attributes would differ from {0,2}.
    return m_string == other.m_string && (m_runs == other.m_runs || runs() == other.runs());
}

TextAttributes AttributedText::defaultAttributes()
{
    TextAttributes a;
    a.font = TextFont::system(24);
    return a;
}

AttributedText AttributedText::plain(const QString& string) { return AttributedText(string, defaultAttributes()); }

TextAttributes AttributedText::attributesAt(int position) const
{
    // Runs are in order and cover the string: the last one starting at or before `position`.
    const std::vector<Run>& all = runs();
    auto it = std::upper_bound(all.begin(), all.end(), position, [](int p, const Run& run) { return p < run.start; });
    if (it == all.begin())
        return {};
    --it;
    // With runs {0,3} and {3,2}, position 3 finds the second run; position 5 reaches it too, but
    // fails 5 < 3 + 2 and gets default attributes.
    if (position < it->start + it->length)
        return it->attributes;
    return {};
}

// Arguments out of range are cut to the text. Each run gives its overlap with the range, counted
// from the new start: with runs {0,2} and {2,3}, mid(1, 3) yields {0,1} and {1,2}.
AttributedText AttributedText::mid(int start, int len) const
{
    start = std::clamp(start, 0, length());
    len = std::clamp(len, 0, length() - start);
    AttributedText out;
    out.m_string = m_string.mid(start, len);
    for (const auto& run : runs()) {
        const int a = std::max(run.start, start);
        const int b = std::min(run.start + run.length, start + len);
        if (b > a)
            out.editRuns().push_back(Run{a - start, b - a, run.attributes});
    }
    return out;
}

void AttributedText::append(const AttributedText& other)
{
    // Both sides are already merged: only the junction can join two runs.
    const int base = length();
    m_string += other.m_string;
    // Held while this text's runs grow: `other` may be this text, whose runs
    // are then copied before they change.
    const std::shared_ptr<std::vector<Run>> added = other.m_runs;
    if (!added)
        return;
    std::vector<Run>& runs = editRuns();
    for (const Run& run : *added) {
        if (run.length <= 0)
            continue;
        // For "ab" and "cd" with equal attributes, base is 2 and the added run would start at 2,
        // just where {0,2} ends, so that run becomes {0,4}.
        if (!runs.empty() && runs.back().attributes == run.attributes
            && runs.back().start + runs.back().length == run.start + base)
            runs.back().length += run.length;
        else
            runs.push_back(Run{run.start + base, run.length, run.attributes});
    }
}

// Appends without building a text for each piece, as fromBlocks() adds many. Equal attributes are
// enough to lengthen the last run, since the runs reach the end of the string.
void AttributedText::appendPiece(const QString& string, const TextAttributes& attributes)
{
    if (string.isEmpty())
        return;
    const int base = length();
    m_string += string;
    std::vector<Run>& runs = editRuns();
    if (!runs.empty() && runs.back().attributes == attributes)
        runs.back().length += int(string.size());
    else
        runs.push_back(Run{base, int(string.size()), attributes});
}

void AttributedText::append(const QString& string, const TextAttributes& attributes)
{
    append(AttributedText(string, attributes));
}

void AttributedText::setAttributes(int start, int len, const TextAttributes& attributes)
{
    modifyAttributes(start, len, [&](TextAttributes& a) { a = attributes; });
}

// The range is cut to the text, and a length of 0 inserts. Replacing "cd" in "abcdef", one run
// {0,6}, by "XYZ" gives start 2, end 4 and shift 1: the head {0,2} is kept, the new run is {2,3},
// and the tail starts at 4 + 1 with 6 - 4 characters, {5,2}.
void AttributedText::replace(int start, int len, const AttributedText& replacement)
{
    start = std::clamp(start, 0, length());
    len = std::clamp(len, 0, length() - start);
    const int end = start + len;
    const int shift = replacement.length() - len;
    // In place, so that a small change of a long text stays cheap: the runs that
    // [start, end) cuts are rebuilt, the later ones move by `shift`.
    std::vector<Run> middle;
    for (const Run& run : replacement.runs())
        if (run.length > 0)
            middle.push_back(Run{run.start + start, run.length, run.attributes});
    std::vector<Run>& runs = editRuns();
    const auto first = std::partition_point(runs.begin(), runs.end(),
                                            [start](const Run& run) { return run.start + run.length <= start; });
    // For an insertion on a boundary, [first, last) is empty and nothing is cut. Inside a run it
    // holds that single run, which then gives both a head and a tail.
    const auto last = std::partition_point(first, runs.end(), [end](const Run& run) { return run.start < end; });
    if (first != last && first->start < start)
        middle.insert(middle.begin(), Run{first->start, start - first->start, first->attributes});
    if (first != last && (last - 1)->start + (last - 1)->length > end)
        middle.push_back(Run{end + shift, (last - 1)->start + (last - 1)->length - end, (last - 1)->attributes});
    // Moved before the erase, which makes `last` invalid. The runs in `middle` already have their
    // new positions.
    for (auto it = last; it != runs.end(); ++it)
        it->start += shift;
    const auto at = runs.erase(first, last);
    runs.insert(at, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    m_string.replace(start, len, replacement.m_string);
    // Equal runs meet only where the replacement begins and ends.
    mergeRunsAt(start + replacement.length());
    // After a deletion both calls look at the same place. Removing the middle of {0,2}, {2,2},
    // {4,2}, the outer two being equal, leaves {0,2}, {2,2}, which become {0,4}.
    mergeRunsAt(start);
}

// Joins the two runs that meet at `position` if their attributes are equal. At either end of the
// text or inside a run it changes nothing.
void AttributedText::mergeRunsAt(int position)
{
    const std::vector<Run>& all = runs();
    const auto found = std::partition_point(all.begin(), all.end(),
                                            [position](const Run& run) { return run.start < position; });
    if (found == all.begin() || found == all.end() || found->start != position)
        return;
    if ((found - 1)->start + (found - 1)->length != position || !((found - 1)->attributes == found->attributes))
        return;
    // Kept as an index, since editRuns() may copy the runs and leave `found` in the old vector.
    const auto index = found - all.begin();
    std::vector<Run>& runs = editRuns();
    runs[size_t(index) - 1].length += runs[size_t(index)].length;
    runs.erase(runs.begin() + index);
}

// Makes `position` a run boundary; on a boundary or outside the text it does nothing. A run {0,5}
// split at 2 becomes {0,2} and {2,3}, which stay equal neighbours until normalize() or
// mergeRunsAt() joins them.
void AttributedText::splitAt(int position)
{
    const std::vector<Run>& all = runs();
    for (size_t i = 0; i < all.size(); ++i) {
        if (position > all[i].start && position < all[i].start + all[i].length) {
            std::vector<Run>& runs = editRuns();
            Run& run = runs[i];
            Run tail{position, run.start + run.length - position, run.attributes};
            run.length = position - run.start;
            runs.insert(runs.begin() + long(i) + 1, tail);
            return;
        }
    }
}

// Counts on runs in order, as it does not sort. Empty runs are dropped so that their neighbours
// can meet: {0,2}, {2,0}, {2,3} become {0,5} when the outer two are equal.
void AttributedText::normalize()
{
    std::vector<Run>& runs = editRuns();
    std::vector<Run> merged;
    merged.reserve(runs.size());
    for (auto& run : runs) {
        if (run.length <= 0)
            continue;
        if (!merged.empty() && merged.back().attributes == run.attributes
            && merged.back().start + merged.back().length == run.start)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    runs = std::move(merged);
}

namespace {

// Marks written next to the visible properties, for what Qt's formats cannot say.
enum Mark {
    SystemFontFamily = QTextFormat::UserProperty + 0x4C00, // the family written for the system font
    NoFont,                                                // the run had no font at all
    StrokeWidth,
    StrokeColor,
    ParagraphValues,    // every field of the paragraph style
    SeparatorCharacter, // the character that ended the previous paragraph, when not "\n"
};

// Read once: the platform's font stays the same, and large texts are written on
// pool threads too.
const QString& systemFamily()
{
    static const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}


// Left and Right are absolute, so that Qt does not swap them in right-to-left paragraphs; Natural
// follows the direction of the text.
int qtAlignment(ParagraphStyle::Alignment a)
{
    switch (a) {
    case ParagraphStyle::Alignment::Left:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case ParagraphStyle::Alignment::Center:
        return Qt::AlignHCenter;
    case ParagraphStyle::Alignment::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case ParagraphStyle::Alignment::Justified:
        return Qt::AlignJustify;
    case ParagraphStyle::Alignment::Natural:
        break;
    }
    return Qt::AlignLeading;
}

// AlignLeading has the same value as AlignLeft, so only the absolute flag tells Left from Natural.
// A block with no alignment set is read as Natural.
ParagraphStyle::Alignment alignmentFromQt(Qt::Alignment qt)
{
    const int h = int(qt & Qt::AlignHorizontal_Mask);
    if (h & Qt::AlignJustify)
        return ParagraphStyle::Alignment::Justified;
    if (h & Qt::AlignHCenter)
        return ParagraphStyle::Alignment::Center;
    if (h & Qt::AlignRight)
        return ParagraphStyle::Alignment::Right;
    if ((h & Qt::AlignLeft) && (h & Qt::AlignAbsolute))
        return ParagraphStyle::Alignment::Left;
    return ParagraphStyle::Alignment::Natural;
}

bool sameVisibleParagraph(const QTextBlockFormat& a, const QTextBlockFormat& b)
{
    return a.alignment() == b.alignment() && a.leftMargin() == b.leftMargin() && a.rightMargin() == b.rightMargin()
        && a.textIndent() == b.textIndent() && a.topMargin() == b.topMargin() && a.bottomMargin() == b.bottomMargin()
        && a.lineHeight() == b.lineHeight() && a.lineHeightType() == b.lineHeightType();
}

bool hasVisibleParagraph(const QTextBlockFormat& f)
{
    // Asks whether a property was set, not for its value: a margin set to 0 still makes a
    // paragraph style.
    for (int p : {int(QTextFormat::BlockAlignment), int(QTextFormat::BlockLeftMargin),
                  int(QTextFormat::BlockRightMargin), int(QTextFormat::TextIndent), int(QTextFormat::BlockTopMargin),
                  int(QTextFormat::BlockBottomMargin), int(QTextFormat::LineHeight)})
        if (f.hasProperty(p))
            return true;
    return false;
}

TextAttributes noFontAttributes() { return TextAttributes{}; }

} // namespace

QFont qtFont(const TextFont& font)
{
    QFont f = font.isSystem() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(font.family);
    if (font.pointSize > 0)
        f.setPointSizeF(font.pointSize);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

QTextCharFormat toCharFormat(const TextAttributes& a)
{
    QTextCharFormat f;
    const TextFont font = a.font.value_or(TextFont::system(24));
    const QString family = font.isSystem() ? systemFamily() : font.family;
    f.setFontFamilies(QStringList{family});
    f.setFontPointSize(font.pointSize);
    f.setFontWeight(font.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(font.italic);
    // The mark holds the family, not just a flag: once another family is set in the document the
    // two differ, and attributesFromCharFormat() takes the new one instead of the system font.
    if (font.isSystem())
        f.setProperty(SystemFontFamily, family);
    if (!a.font)
        f.setProperty(NoFont, true);
    if (a.foreground)
        f.setForeground(QBrush(*a.foreground));
    if (a.underline)
        f.setFontUnderline(true);
    if (!a.link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(a.link);
    }
    if (a.strokeWidth != 0 || a.strokeColor) {
        f.setProperty(StrokeWidth, a.strokeWidth);
        if (a.strokeColor)
            f.setProperty(StrokeColor, *a.strokeColor);
        // A pen of width 0 would still draw a thin line, so a colour without a width is only
        // marked. A negative width keeps its sign in the mark alone: -3 is drawn with a pen of 3.
        if (a.strokeWidth != 0) {
            QPen pen(a.strokeColor.value_or(a.foreground.value_or(QColor(Qt::black))));
            pen.setWidthF(std::abs(a.strokeWidth));
            f.setTextOutline(pen);
        }
    }
    return f;
}

TextAttributes attributesFromCharFormat(const QTextCharFormat& f)
{
    TextAttributes a;
    const QStringList families = f.fontFamilies().toStringList();
    const QString family = families.value(0);
    // One font property is enough: a format with only a weight is read as the system font at 24
    // points.
    const bool hasFont = !families.isEmpty() || f.hasProperty(QTextFormat::FontPointSize)
        || f.hasProperty(QTextFormat::FontPixelSize)
        || f.hasProperty(QTextFormat::FontWeight) || f.hasProperty(QTextFormat::FontItalic);
    if (hasFont) {
        TextFont font;
        const QString markedSystem = f.stringProperty(SystemFontFamily);
        font.family = (family.isEmpty() || (!markedSystem.isEmpty() && markedSystem == family)) ? QString() : family;
        font.pointSize = 24;
        // A point size wins over a pixel size. 32 pixels give 32 * 0.75 = 24 points, and a format
        // with neither keeps 24.
        if (f.fontPointSize() > 0)
            font.pointSize = f.fontPointSize();
        else if (f.intProperty(QTextFormat::FontPixelSize) > 0)
            font.pointSize = f.intProperty(QTextFormat::FontPixelSize) * 0.75; // CSS pixels at 96 per inch
        font.bold = f.fontWeight() >= QFont::DemiBold;
        font.italic = f.fontItalic();
        // NoFont holds only while the font is still the one toCharFormat() put in its place; once
        // set to 30 points in the document, it is read as a font.
        if (!(f.boolProperty(NoFont) && font == TextFont::system(24)))
            a.font = font;
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.foreground = f.foreground().color();
    a.underline = f.fontUnderline();
    if (f.isAnchor())
        a.link = f.anchorHref();
    // The marks come first, because the outline has lost the sign of the width and knows nothing
    // of a colour without one.
    if (f.hasProperty(StrokeWidth)) {
        a.strokeWidth = f.doubleProperty(StrokeWidth);
        if (f.hasProperty(StrokeColor))
            a.strokeColor = f.colorProperty(StrokeColor);
    } else if (f.hasProperty(QTextFormat::TextOutline) && f.textOutline().style() != Qt::NoPen) {
        a.strokeWidth = f.textOutline().widthF();
        a.strokeColor = f.textOutline().color();
    }
    return a;
}

QTextBlockFormat toBlockFormat(const std::optional<ParagraphStyle>& style)
{
    QTextBlockFormat f;
    if (!style)
        return f;
    const ParagraphStyle& p = *style;
    f.setAlignment(Qt::Alignment(qtAlignment(p.alignment)));
    f.setLeftMargin(p.headIndent);
    // Qt counts the first line from the left margin, the style does not: firstLineHeadIndent 20
    // with headIndent 5 gives a margin of 5 and an indent of 15, and 0 with 30 gives -30, a
    // hanging indent.
    f.setTextIndent(p.firstLineHeadIndent - p.headIndent);
    // Only a negative tail indent becomes a margin; a positive one shows nothing and is kept in
    // ParagraphValues alone.
    f.setRightMargin(p.tailIndent < 0 ? -p.tailIndent : 0);
    f.setTopMargin(p.spacingBefore);
    f.setBottomMargin(p.spacingAfter);
    if (p.lineHeightMultiple > 0)
        f.setLineHeight(p.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    // Order and count must match paragraphStyleFromBlockFormat(), which reads the fields by index
    // and ignores a list that does not have seven.
    f.setProperty(ParagraphValues,
                  QVariantList{int(p.alignment), p.firstLineHeadIndent, p.headIndent, p.tailIndent, p.spacingBefore,
                               p.spacingAfter, p.lineHeightMultiple});
    return f;
}

std::optional<ParagraphStyle> paragraphStyleFromBlockFormat(const QTextBlockFormat& f)
{
    const QVariantList values = f.property(ParagraphValues).toList();
    if (values.size() == 7) {
        ParagraphStyle p;
        const int alignment = values[0].toInt();
        if (alignment >= 0 && alignment <= int(ParagraphStyle::Alignment::Justified)) {
            p.alignment = ParagraphStyle::Alignment(alignment);
            p.firstLineHeadIndent = values[1].toDouble();
            p.headIndent = values[2].toDouble();
            p.tailIndent = values[3].toDouble();
            p.spacingBefore = values[4].toDouble();
            p.spacingAfter = values[5].toDouble();
            p.lineHeightMultiple = values[6].toDouble();
            // The mark counts only if writing it again gives the block as it looks now. Once a
            // paragraph is centred in the document, say, the two differ and the visible properties
            // below are read instead.
            if (sameVisibleParagraph(toBlockFormat(p), f))
                return p;
        }
    }
    if (!hasVisibleParagraph(f))
        return std::nullopt;
    ParagraphStyle p;
    p.alignment = alignmentFromQt(f.alignment());
    p.headIndent = f.leftMargin();
    p.firstLineHeadIndent = f.leftMargin() + f.textIndent();
    p.tailIndent = -f.rightMargin();
    p.spacingBefore = f.topMargin();
    p.spacingAfter = f.bottomMargin();
    // 150 percent is read as 1.5; the other kinds of line height have no field in the style and
    // are left out.
    if (f.lineHeightType() == QTextBlockFormat::ProportionalHeight && f.lineHeight() > 0)
        p.lineHeightMultiple = f.lineHeight() / 100;
    return p;
}

// Each of these characters ends a block in writeAt(), so a carriage return followed by a newline
// makes two breaks with an empty paragraph between them.
bool isParagraphBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// The runs stay as they are, so the new string must be as long as the old one; with another length
// the call does nothing.
void AttributedText::replaceCharacters(const QString& string)
{
    if (string.size() == m_string.size())
        m_string = string;
}

void AttributedText::writeTo(QTextDocument& document) const
{
    // A layout told of a whole new text as one change redoes it block by block
    // against the old lines, which grows with the square of the paragraphs; with
    // the layout paused (a null page) during the write, it lays the text out once
    // from the top when the page comes back, in steps.
    const QSizeF pageSize = document.pageSize();
    // Taken before clear(), so that the bottom margin setLayoutMargin() removed stays removed.
    const QTextFrameFormat frame = document.rootFrame()->frameFormat();
    document.setPageSize(QSizeF(0, 0));
    document.clear();
    // Cleared, the document makes its frame anew from its margin alone.
    document.rootFrame()->setFrameFormat(frame);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    writeAt(cursor);
    cursor.endEditBlock();
    document.setPageSize(pageSize);
}

// writeTo() clears the document and its undo history with it. This removes and writes inside one
// edit block instead, so that, with undo enabled, a single step brings the old text back.
void AttributedText::replaceIn(QTextDocument& document) const
{
    const QSizeF pageSize = document.pageSize();
    document.setPageSize(QSizeF(0, 0));
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    writeAt(cursor);
    cursor.endEditBlock();
    document.setPageSize(pageSize);
}

void AttributedText::writeAt(QTextCursor& cursor) const
{
    const std::vector<Run>& runs = this->runs();
    const TextAttributes first = runs.empty() ? noFontAttributes() : runs.front().attributes;
    // No break opens the first block, so its formats are set here rather than by insertBlock().
    // Both callers pass a cursor in an emptied document.
    cursor.setBlockFormat(toBlockFormat(first.paragraph));
    cursor.setBlockCharFormat(toCharFormat(first));
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const QTextCharFormat format = toCharFormat(run.attributes);
        // `pieceStart` is the first character not yet written. For "a", a newline and "b" in one
        // run, the break at 1 writes "a", opens a block and sets it to 2; the rest, "b", is
        // written after the loop.
        int pieceStart = run.start;
        const int end = run.start + run.length;
        for (int i = run.start; i < end; ++i) {
            const QChar c = m_string.at(i);
            if (!isParagraphBreak(c))
                continue;
            if (i > pieceStart)
                cursor.insertText(m_string.mid(pieceStart, i - pieceStart), format);
            // The new paragraph takes its style from its first character; a last,
            // empty paragraph keeps the style of the one before.
            const auto& next = (i + 1 == end && r + 1 < runs.size()) ? runs[r + 1].attributes.paragraph
                                                                     : run.attributes.paragraph;
            QTextBlockFormat block = toBlockFormat(next);
            if (c != QChar(u'\n'))
                block.setProperty(SeparatorCharacter, int(c.unicode()));
            // The break's own character format becomes the new block's, which is where
            // fromBlocks() finds it again.
            cursor.insertBlock(block, format);
            pieceStart = i + 1;
        }
        if (end > pieceStart)
            cursor.insertText(m_string.mid(pieceStart, end - pieceStart), format);
    }
}

void setLayoutWidth(QTextDocument& document, double width)
{
    const QSizeF page(width, kLayoutPageHeight);
    if (document.pageSize() != page)
        document.setPageSize(page);
}

void setLayoutMargin(QTextDocument& document, double margin)
{
    // Unchanged margins are left alone: each change is a step of the undo.
    if (document.documentMargin() == margin && document.rootFrame()->frameFormat().bottomMargin() == 0)
        return;
    document.setDocumentMargin(margin);
    // Read after setDocumentMargin(), which writes the frame's margins on all sides; set earlier,
    // the bottom margin of 0 would be overwritten.
    QTextFrameFormat format = document.rootFrame()->frameFormat();
    format.setBottomMargin(0);
    document.rootFrame()->setFrameFormat(format);
}

std::shared_ptr<QTextDocument> documentForMainThread(const AttributedText& text)
{
    // Deleted later, as the last reference may go on a pool thread or in one of
    // its signals; once the application is gone (a result never handed over,
    // dropped with the queue) there is no later, and no lock may be taken for it.
    std::shared_ptr<QTextDocument> document(new QTextDocument, [](QTextDocument* d) {
        if (QCoreApplication::instance())
            d->deleteLater();
        else
            delete d;
    });
    document->setUndoRedoEnabled(false);
    text.writeTo(*document);
    // Written on the calling thread, then handed to the application's, whose event loop carries
    // out the deferred deletion. The application must exist at this point.
    document->moveToThread(QCoreApplication::instance()->thread());
    return document;
}

std::shared_ptr<QTextDocument> replacementForMainThread(const AttributedText& before, const AttributedText& after,
                                                       double margin)
{
    std::shared_ptr<QTextDocument> document = documentForMainThread(before);
    setLayoutMargin(*document, margin);
    // Turned on only now, so that neither the first text nor the margin becomes a step: undoing
    // leads from `after` straight back to `before`.
    document->setUndoRedoEnabled(true);
    after.replaceIn(*document);
    return document;
}

AttributedText AttributedText::fromDocument(const QTextDocument& document)
{
    return fromBlocks(document, document.begin(), document.lastBlock());
}

// Reads the blocks from `first` to `last` with the breaks on both sides, where there are any: of
// three paragraphs "a", "b", "c", reading the second alone gives "b" between two breaks. A break's
// format and character are stored in the block after it, so the block past `last` is looked at
// too.
AttributedText AttributedText::fromBlocks(const QTextDocument& document, const QTextBlock& first,
                                          const QTextBlock& last)
{
    AttributedText out;
    std::optional<ParagraphStyle> previousParagraph;
    bool firstBlock = first == document.begin();
    // A long text has few distinct formats: each is read once, by its index.
    QHash<int, TextAttributes> characterFormats;
    // Blocks and fragments index the same formats of the document, so one table serves both. A
    // later insertion may move the entries, so the callers copy the result at once.
    const auto attributesOf = [&](int index, const auto& formatOf) -> const TextAttributes& {
        auto it = characterFormats.constFind(index);
        if (it == characterFormats.constEnd())
            it = characterFormats.insert(index, attributesFromCharFormat(formatOf.charFormat()));
        return *it;
    };
    struct BlockStyle {
        std::optional<ParagraphStyle> paragraph;
        int separator = 0;
    };
    QHash<int, BlockStyle> blockFormats;
    const auto styleOf = [&](const QTextBlock& block) {
        auto style = blockFormats.constFind(block.blockFormatIndex());
        if (style == blockFormats.constEnd()) {
            const QTextBlockFormat blockFormat = block.blockFormat();
            style = blockFormats.insert(block.blockFormatIndex(),
                                        BlockStyle{paragraphStyleFromBlockFormat(blockFormat),
                                                   blockFormat.intProperty(SeparatorCharacter)});
        }
        return style;
    };
    // The break that ended the previous paragraph carries this block's
    // character format and the previous paragraph's style.
    const auto appendBreakBefore = [&](const QTextBlock& block) {
        QChar separator(u'\n');
        const int marked = styleOf(block)->separator;
        if (marked > 0 && isParagraphBreak(QChar(char16_t(marked))))
            separator = QChar(char16_t(marked));
        TextAttributes a = attributesOf(block.charFormatIndex(), block);
        a.paragraph = previousParagraph;
        out.appendPiece(QString(separator), a);
    };
    // The first break to be added belongs to the paragraph before `first` and needs its style.
    if (!firstBlock)
        previousParagraph = styleOf(first.previous())->paragraph;
    const QTextBlock end = last.next();
    for (QTextBlock block = first; block.isValid() && block != end; block = block.next()) {
        const std::optional<ParagraphStyle> paragraph = styleOf(block)->paragraph;
        if (!firstBlock)
            appendBreakBefore(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            TextAttributes a = attributesOf(fragment.charFormatIndex(), fragment);
            a.paragraph = paragraph;
            out.appendPiece(fragment.text(), a);
        }
        previousParagraph = paragraph;
        firstBlock = false;
    }
    if (end.isValid())
        appendBreakBefore(end);
    out.squeeze();
    return out;
}

// The whole range gets this one font at the new size, whatever fonts its runs had; their other
// attributes stay. Without a font the system font is used.
void resizeFontRun(const std::optional<TextFont>& font, int start, int length, double size, AttributedText& target)
{
    TextFont resized = font.value_or(TextFont::system(size));
    resized.pointSize = size;
    target.modifyAttributes(start, length, [&](TextAttributes& attributes) { attributes.font = resized; });
}

} // namespace lisorel
