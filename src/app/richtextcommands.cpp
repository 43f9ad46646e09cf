/*
 * Edits the formatting of a selection in a QTextDocument, and turns pasted content into the text
 * model. Bold and italic cut the selection into runs of one format and flip each; underline and
 * colour apply one change to the whole selection. Bullets are plain characters, so toggling them
 * replaces the text of whole lines. A paste goes through a scratch document, where list markers
 * are written out and relative sizes resolved, then becomes an `AttributedText` whose sizes are
 * rounded and object characters removed.
 */
#include "app/richtextcommands.h"

#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lisorel {

const std::vector<TextColorChoice>& textColorChoices()
{
    static const std::vector<TextColorChoice> choices{
        {QStringLiteral("Rouge"), QStringLiteral("#e5484d")},  {QStringLiteral("Orange"), QStringLiteral("#f76b15")},
        {QStringLiteral("Jaune"), QStringLiteral("#d6a100")},  {QStringLiteral("Vert"), QStringLiteral("#30a46c")},
        {QStringLiteral("Bleu"), QStringLiteral("#0090ff")},   {QStringLiteral("Violet"), QStringLiteral("#8e4ec6")},
    };
    return choices;
}

// In "a\n• b" one line lacks a bullet, so both gain one: "• a\n• • b". Toggling again takes one
// from each and gives back the first text.
QString toggleBulletLines(const QString& lines)
{
    static const QString bullet = QStringLiteral("\u2022 ");
    QStringList parts = lines.split(QLatin1Char('\n'));
    // Empty lines count as passing, so text made of empty lines alone takes the removal path and
    // comes back unchanged.
    const bool all = std::all_of(parts.cbegin(), parts.cend(),
                                 [](const QString& line) { return line.isEmpty() || line.startsWith(bullet); });
    for (QString& line : parts) {
        if (all) {
            if (line.startsWith(bullet))
                line.remove(0, bullet.size());
        } else if (!line.isEmpty()) {
            line.prepend(bullet);
        }
    }
    return parts.join(QLatin1Char('\n'));
}

AttributedText withDefaultTextColor(const AttributedText& text)
{
    if (text.isEmpty())
        return text;
    AttributedText result = text;
    result.modifyAttributes(0, result.length(), [](TextAttributes& attributes) {
        if (!attributes.foreground)
            attributes.foreground = QColor(Qt::black);
    });
    return result;
}

namespace textcommands {

namespace {

// Semi-bold counts as bold, so a toggle takes it down to Normal rather than up to Bold.
bool isBold(const QTextCharFormat& format)
{
    return format.fontWeight() >= QFont::DemiBold;
}

// Applies `format` to [from, to) of the cursor's document as one merge.
void mergeRange(const QTextCursor& cursor, int from, int to, const QTextCharFormat& format)
{
    // A separate cursor leaves the caller's selection where it was. The merge keeps the properties
    // `format` does not set, such as the italic of a run being made bold.
    QTextCursor range(cursor.document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    range.mergeCharFormat(format);
}

// The runs of one character format inside the selection, each with its format.
std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> formatRuns(const QTextCursor& cursor)
{
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> runs;
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    for (QTextBlock block = cursor.document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the selection: with a selection from 3 to 10, a fragment at 0
            // of length 5 gives the run 3 to 5. Block separators lie in no fragment, so they are
            // in no run.
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start < end)
                runs.push_back({{start, end}, fragment.charFormat()});
        }
    }
    return runs;
}

QTextCharFormat formatAt(QTextDocument* document, int position)
{
    // A cursor reports the format of the character before it.
    QTextCursor probe(document);
    probe.setPosition(position + 1);
    return probe.charFormat();
}

template <class Flip>
void flipEachRun(const QTextCursor& cursor, Flip flip)
{
    if (!cursor.hasSelection())
        return;
    QTextCursor edit(cursor);
    edit.beginEditBlock();
    // The runs are collected in full before the first merge, since changing formats can split or
    // join the fragments being walked. Their positions stay right because a merge changes no text.
    // The open edit block makes the merges a single undo step.
    for (const auto& [range, format] : formatRuns(cursor)) {
        QTextCharFormat change;
        flip(format, change);
        mergeRange(cursor, range.first, range.second, change);
    }
    edit.endEditBlock();
}

} // namespace

void toggleBold(const QTextCursor& cursor)
{
    flipEachRun(cursor, [](const QTextCharFormat& format, QTextCharFormat& change) {
        change.setFontWeight(isBold(format) ? QFont::Normal : QFont::Bold);
    });
}

void toggleItalic(const QTextCursor& cursor)
{
    flipEachRun(cursor, [](const QTextCharFormat& format, QTextCharFormat& change) {
        change.setFontItalic(!format.fontItalic());
    });
}

void toggleUnderline(const QTextCursor& cursor)
{
    if (!cursor.hasSelection())
        return;
    const bool underlined = formatAt(cursor.document(), cursor.selectionStart()).fontUnderline();
    QTextCharFormat change;
    change.setFontUnderline(!underlined);
    mergeRange(cursor, cursor.selectionStart(), cursor.selectionEnd(), change);
}

void setColor(const QTextCursor& cursor, const std::optional<QColor>& color)
{
    if (!cursor.hasSelection())
        return;
    QTextCharFormat change;
    change.setForeground(QBrush(color.value_or(QColor(Qt::black))));
    mergeRange(cursor, cursor.selectionStart(), cursor.selectionEnd(), change);
}

void toggleBullet(const QTextCursor& cursor)
{
    QTextDocument* document = cursor.document();
    const int from = cursor.selectionStart();
    // A selection that ends just after a line break does not touch the next line.
    const int last = cursor.selectionEnd() > from ? cursor.selectionEnd() - 1 : from;
    const QTextBlock first = document->findBlock(from);
    const QTextBlock end = document->findBlock(last);
    QStringList lines;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        lines << block.text();
        if (block == end)
            break;
    }
    const QString oldText = lines.join(QLatin1Char('\n'));
    const QString newText = toggleBulletLines(oldText);
    // With only empty lines there is nothing to toggle, and returning here adds no undo step.
    if (newText == oldText)
        return;
    const int start = first.position();
    // A block's length counts its separator, which is left out here: "abc" at 0 has length 4, so
    // `stop` is 3. The replacement then keeps the break before the next line.
    const int stop = end.position() + end.length() - 1;
    // The new characters take the format of the first replaced one.
    const QTextCharFormat format = formatAt(document, start);
    QTextCursor edit(document);
    edit.setPosition(start);
    edit.setPosition(stop, QTextCursor::KeepAnchor);
    edit.insertText(newText, format);
}

} // namespace textcommands

namespace {

// The marker a list item shows, as text.
QString listMarker(const QTextBlock& block)
{
    const QTextList* list = block.textList();
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare:
        return QStringLiteral("\u2022 ");
    default:
        return list->itemText(block) + QLatin1Char(' ');
    }
}

// Sets a size given relative to the base font as the point size it shows at.
void resolveRelativeSize(QTextDocument& document, int from, int to, QTextCharFormat format)
{
    if (!format.hasProperty(QTextFormat::FontSizeAdjustment) || format.hasProperty(QTextFormat::FontPointSize)
        || format.hasProperty(QTextFormat::FontPixelSize))
        return;
    // The document resolves the adjustment against its default font.
    format.setFontPointSize(format.font().pointSizeF());
    // The adjustment has to go as well, which is why the whole format is set below: a merge would
    // leave the property in place.
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    QTextCursor range(&document);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    range.setCharFormat(format);
}

} // namespace

AttributedText pastedText(const QTextDocumentFragment& fragment, const QFont& baseFont)
{
    QTextDocument document;
    // Pasted images may name files or addresses: none is read.
    document.setResourceProvider([](const QUrl&) { return QVariant(); });
    document.setDefaultFont(baseFont);
    QTextCursor(&document).insertFragment(fragment);

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList()) {
            // Markers go in while the document still has its lists, which number the items, and
            // before sizes are resolved, so a marker that takes a relative size is resolved with
            // its item.
            QTextCursor start(block);
            // An empty item has length 1, its separator, and no fragment to read a format from, so
            // the block's own is used.
            const QTextCharFormat first =
                block.length() > 1 ? block.begin().fragment().charFormat() : block.charFormat();
            start.insertText(listMarker(block), first);
        }
    }
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    for (const auto& [range, format] : textcommands::formatRuns(all))
        resolveRelativeSize(document, range.first, range.second, format);

    AttributedText text = AttributedText::fromDocument(document);
    // The saved text holds sizes in half points.
    text.modifyAttributes(0, text.length(), [](TextAttributes& attributes) {
        // 13.2 doubles to 26.4, rounds to 26 and gives 13; 13.3 goes through 26.6 and 27 to 13.5.
        if (attributes.font)
            attributes.font->pointSize = std::round(attributes.font->pointSize * 2) / 2;
    });
    // Goes backwards so that a removal shifts only characters already checked.
    for (int i = text.length() - 1; i >= 0; --i)
        if (text.string().at(i) == QChar::ObjectReplacementCharacter)
            text.replace(i, 1, AttributedText());
    return text;
}

} // namespace lisorel
