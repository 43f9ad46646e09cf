#include "app/ui/richtexteditor.h"

#include "app/richtextcommands.h"
#include "app/ui/longtextlayout.h"
#include "base/ui/colors.h"
#include "base/ui/textstyle.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <algorithm>

namespace lisorel {

RichTextEditor::RichTextEditor(Services services, QWidget* parent)
    : QTextEdit(parent), m_scheduler(services.scheduler)
{
    setObjectName(QStringLiteral("scriptText"));
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextMargin(m_textMargin);
    keepPageOf(document());
    followChanges(document());
    setDefaults();
    followPalette();
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_programmatic)
            emit edited();
    });
    // Where the caret has no character to take a format from (an empty line, an
    // emptied text) Qt falls back to a bare format: typing fills in what it lacks.
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditor::completeTypingFormat);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &RichTextEditor::completeTypingFormat);
}

RichTextEditor::~RichTextEditor() = default;

// Black runs (and runs without a colour) drawn in another colour: formats the
// layout lays over the document's, which the document never holds, so what is
// saved stays black. Set outside any edit, they are no change of the text.
class BlackShownAs final : public QObject {
public:
    BlackShownAs(const QColor& color, QTextDocument* document) : QObject(document), m_color(color)
    {
        connect(document, &QTextDocument::contentsChange, this,
                [this](int from, int, int added) { show(from, from + added, true); });
        show(0, document->characterCount(), true);
    }
    QTextDocument* document() const { return static_cast<QTextDocument*>(parent()); }
    const QColor& color() const { return m_color; }
    // Black again everywhere.
    void clear() { show(0, document()->characterCount(), false); }

private:
    void show(int from, int to, bool shown)
    {
        QTextDocument* shownDocument = document();
        QTextCharFormat format;
        format.setForeground(m_color);
        for (QTextBlock block = shownDocument->findBlock(from); block.isValid() && block.position() <= to;
             block = block.next()) {
            QList<QTextLayout::FormatRange> ranges;
            for (auto it = block.begin(); shown && !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat own = fragment.charFormat();
                if (!own.hasProperty(QTextFormat::ForegroundBrush) || own.foreground().color() == Qt::black)
                    ranges.append({fragment.position() - block.position(), fragment.length(), format});
            }
            if (block.layout()->formats() == ranges)
                continue;
            block.layout()->setFormats(ranges);
            shownDocument->markContentsDirty(block.position(), block.length());
        }
    }

    QColor m_color;
};

void RichTextEditor::followPalette()
{
    const QColor text = palette().color(QPalette::Text);
    if (m_paletteText && m_paletteText->document() == document() && m_paletteText->color() == text)
        return;
    if (m_paletteText) {
        m_paletteText->clear();
        delete m_paletteText.data();
    }
    if (text != QColor(Qt::black))
        m_paletteText = new BlackShownAs(text, document());
}

void RichTextEditor::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

void RichTextEditor::keepPageOf(QTextDocument* shown)
{
    // The view lays its text out again on a page without a height (at each new
    // width, for one), on which Qt's layout loops for ever once a text is taller
    // than 2^23 points. The page gets its height back the moment the layout
    // starts over: before any text further down is laid out.
    connect(shown->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, shown,
            [shown] { fitPage(*shown); });
    fitPage(*shown);
}

bool RichTextEditor::takeLongTextLayout(QTextDocument& document)
{
    if (document.characterCount() < kOwnLayoutFrom || qobject_cast<LongTextLayout*>(document.documentLayout()))
        return false;
    document.setDocumentLayout(new LongTextLayout(&document));
    return true;
}

void RichTextEditor::layOutLongTextOurWay()
{
    if (takeLongTextLayout(*document()))
        keepPageOf(document());
}

void RichTextEditor::setTextMargin(double margin)
{
    m_textMargin = margin;
    setLayoutMargin(*document(), margin);
}

void RichTextEditor::fitPage(QTextDocument& document)
{
    if (document.pageSize().height() < 0)
        setLayoutWidth(document, document.pageSize().width());
}

void RichTextEditor::setDefaults()
{
    QFont font = QApplication::font();
    font.setPointSizeF(24);
    document()->setDefaultFont(font);
    if (document()->isEmpty())
        setCurrentCharFormat(typingFormat());
}

QTextCharFormat RichTextEditor::typingFormat()
{
    // Typed text carries exactly what a black run in the system font at 24 points
    // becomes in a document, so that it reads back as that run.
    TextAttributes attributes = AttributedText::defaultAttributes();
    attributes.foreground = QColor(Qt::black);
    QTextDocument sample;
    AttributedText(QStringLiteral("x"), attributes).writeTo(sample);
    QTextCursor probe(&sample);
    probe.setPosition(1);
    return probe.charFormat();
}

namespace {

// Gives `attributes` the typing font and colour where they have none; false
// when they had both.
bool completeWithTypingAttributes(TextAttributes& attributes)
{
    if (attributes.font && attributes.foreground)
        return false;
    if (!attributes.font)
        attributes.font = TextFont::system(24);
    if (!attributes.foreground)
        attributes.foreground = QColor(Qt::black);
    return true;
}

// `format` with the typing font and colour where it has none; nothing when it
// has both.
std::optional<QTextCharFormat> completedWithTypingFormat(const QTextCharFormat& format)
{
    TextAttributes attributes = attributesFromCharFormat(format);
    if (!completeWithTypingAttributes(attributes))
        return std::nullopt;
    return toCharFormat(attributes);
}

} // namespace

void RichTextEditor::completeTypingFormat()
{
    // With a selection the format would apply to the selected text.
    if (textCursor().hasSelection())
        return;
    if (const auto completed = completedWithTypingFormat(currentCharFormat()))
        setCurrentCharFormat(*completed);
}

void RichTextEditor::keyPressEvent(QKeyEvent* event)
{
    // Tab types a tab into the script; Ctrl+Tab and Ctrl+Shift+Tab leave the text
    // for the next or the previous control.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && event->modifiers() & Qt::ControlModifier) {
        const bool backwards = event->key() == Qt::Key_Backtab || event->modifiers() & Qt::ShiftModifier;
        // QTextEdit's own refuses while Tab types.
        QWidget::focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    if (m_waiting) {
        m_keptKeys.push_back({event->key(), event->modifiers(), event->text(), event->isAutoRepeat()});
        event->accept();
        return;
    }
    const int revision = document()->revision();
    QTextEdit::keyPressEvent(event);
    // A line break typed on an empty line gives the new line a bare format, which
    // its break would carry into the saved text: it takes the typing format, in
    // the same undo step.
    QTextCursor cursor = textCursor();
    if (document()->revision() == revision || cursor.hasSelection() || cursor.block().length() != 1)
        return;
    if (const auto completed = completedWithTypingFormat(cursor.blockCharFormat())) {
        cursor.joinPreviousEditBlock();
        cursor.setBlockCharFormat(*completed);
        cursor.endEditBlock();
    }
}

void RichTextEditor::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    setReadOnly(waiting);
    if (waiting)
        return;
    for (const KeptKey& kept : std::exchange(m_keptKeys, {})) {
        QKeyEvent press(QEvent::KeyPress, kept.key, kept.modifiers, kept.text, kept.autoRepeat);
        keyPressEvent(&press);
    }
}

void RichTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return;
    // The same choice of form as a plain text edit makes.
    const QString markdown = QStringLiteral("text/markdown");
    const QString qtRichText = QStringLiteral("application/x-qrichtext");
    std::optional<QTextDocumentFragment> rich;
    if (!source->formats().isEmpty() && source->formats().constFirst() == markdown) {
        rich = QTextDocumentFragment::fromMarkdown(QString::fromUtf8(source->data(markdown)));
    } else if (source->hasFormat(qtRichText)) {
        const QString html = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />")
                             + QString::fromUtf8(source->data(qtRichText));
        rich = QTextDocumentFragment::fromHtml(html, document());
    } else if (source->hasHtml()) {
        rich = QTextDocumentFragment::fromHtml(source->html(), document());
    }

    QTextDocumentFragment fragment;
    QTextDocument converted;
    if (rich) {
        AttributedText text = pastedText(*rich, document()->defaultFont());
        if (text.isEmpty())
            return;
        // Runs without a font or a colour show in the typing ones, and are saved so.
        text.modifyAttributes(0, text.length(), [](TextAttributes& attributes) {
            completeWithTypingAttributes(attributes);
        });
        text.writeTo(converted);
        fragment = QTextDocumentFragment(&converted);
    } else if (source->hasText()) {
        // Plain text takes the typing format.
        QString text = source->text();
        text.remove(QChar::ObjectReplacementCharacter);
        if (text.isEmpty())
            return;
        fragment = QTextDocumentFragment::fromPlainText(text);
    } else {
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertFragment(fragment);
    setTextCursor(cursor);
    layOutLongTextOurWay();
    ensureCursorVisible();
}

QVariant RichTextEditor::loadResource(int, const QUrl&)
{
    return {};
}

void RichTextEditor::followChanges(QTextDocument* shown)
{
    disconnect(m_changes);
    m_stale = true;
    m_staleFrom = 0;
    m_staleTail = 0;
    m_changes = connect(shown, &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        // What lies before `from` is unchanged, and so is what follows the
        // characters added.
        const int tail = std::max(0, document()->characterCount() - 1 - (from + added));
        m_staleFrom = m_stale ? std::min(m_staleFrom, from) : from;
        m_staleTail = m_stale ? std::min(m_staleTail, tail) : tail;
        m_stale = true;
    });
}

const AttributedText& RichTextEditor::text() const
{
    if (!m_stale)
        return m_text;
    const QTextDocument& shown = *document();
    const int length = shown.characterCount() - 1;
    const int from = std::clamp(m_staleFrom, 0, length);
    const int to = std::max(from, length - m_staleTail);
    // Whole blocks, with the breaks either side: a break carries the format of
    // the block after it and the paragraph style of the one before.
    const QTextBlock first = shown.findBlock(from);
    const QTextBlock last = shown.findBlock(to);
    const int start = first.position() - (first == shown.begin() ? 0 : 1);
    const int end = last.position() + last.length() - (last.next().isValid() ? 0 : 1);
    const int oldEnd = m_text.length() - (length - end);
    if (start == 0 && end == length)
        m_text = AttributedText::fromDocument(shown);
    else
        m_text.replace(start, oldEnd - start, AttributedText::fromBlocks(shown, first, last));
    if (m_text.length() != length)
        m_text = AttributedText::fromDocument(shown);
    m_stale = false;
    return m_text;
}

void RichTextEditor::writeWhole(const AttributedText& text)
{
    const bool wasProgrammatic = std::exchange(m_programmatic, true);
    // A caret in the document while the text goes in ends up selecting all of
    // it, and repainting that selection would lay out the whole text at once:
    // the caret waits outside until the text is in, then starts at its top.
    setTextCursor(QTextCursor());
    fitPage(*document());
    text.writeTo(*document());
    layOutLongTextOurWay();
    setTextCursor(QTextCursor(document()));
    setDefaults();
    m_programmatic = wasProgrammatic;
}

RichTextEditor::PreparedDocument RichTextEditor::prepareDocument(const AttributedText& text)
{
    return documentForMainThread(withDefaultTextColor(text));
}

RichTextEditor::PreparedDocument RichTextEditor::prepareReplacement(const AttributedText& before,
                                                                    const AttributedText& text, double margin)
{
    return replacementForMainThread(withDefaultTextColor(before), withDefaultTextColor(text), margin);
}

void RichTextEditor::showPrepared(const PreparedDocument& prepared, std::optional<AttributedText> holds)
{
    const bool wasProgrammatic = std::exchange(m_programmatic, true);
    setExtraSelections({});
    setLayoutMargin(*prepared, m_textMargin);
    // Shown from here on: the previous prepared document goes once it is not shown.
    const PreparedDocument previous = std::exchange(m_prepared, prepared);
    verticalScrollBar()->setValue(0);
    prepared->setPageSize(QSizeF(0, 0)); // laid out once shown, at the view's width
    takeLongTextLayout(*prepared);
    keepPageOf(prepared.get());
    setDocument(prepared.get());
    followChanges(prepared.get());
    if (holds) {
        m_text = std::move(*holds);
        m_stale = false;
    }
    prepared->setUndoRedoEnabled(true);
    setDefaults();
    followPalette();
    m_programmatic = wasProgrammatic;
    document()->setModified(false);
}

void RichTextEditor::setText(const AttributedText& text)
{
    const AttributedText wanted = withDefaultTextColor(text);
    if (this->text() == wanted)
        return;
    writeWhole(wanted);
    document()->clearUndoRedoStacks();
    document()->setModified(false);
    // A text put in whole is read from its start.
    moveCursor(QTextCursor::Start);
}

QColor RichTextEditor::highlightColor()
{
    return withAlpha(AppColors::yellow(), 0.45);
}

int RichTextEditor::lineTop(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return 0;
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return int(blockRect.top() + (line.isValid() ? line.y() : 0));
}

EditPlace RichTextEditor::applyExternalText(const AttributedText& text, bool mark)
{
    const AttributedText fresh = withDefaultTextColor(text);
    const AttributedText current = this->text();
    const EditRange change = changedRange(current.string(), fresh.string());
    const bool formatOnly = change.start == change.oldEnd && change.oldEnd == change.newEnd;

    const QTextCursor selection = textCursor();
    const int location = selection.selectionStart();
    const int length = selection.selectionEnd() - location;

    // The line at the top of the view stays where it is on screen.
    const int scrollTop = verticalScrollBar()->value();
    std::optional<std::pair<int, int>> anchor;
    if (!current.isEmpty()) {
        const int anchorChar = cursorForPosition(QPoint(0, 0)).position();
        anchor = std::make_pair(anchorChar, lineTop(anchorChar));
    }

    const bool wasProgrammatic = std::exchange(m_programmatic, true);
    if (formatOnly) {
        writeWhole(fresh);
    } else {
        // Only the changed characters are replaced, so layout and selection survive.
        QTextCursor edit(document());
        edit.beginEditBlock();
        edit.setPosition(change.start);
        edit.setPosition(change.oldEnd, QTextCursor::KeepAnchor);
        const AttributedText piece = fresh.mid(change.start, change.newEnd - change.start);
        if (piece.isEmpty()) {
            edit.removeSelectedText();
        } else {
            QTextDocument pieceDocument;
            piece.writeTo(pieceDocument);
            edit.insertFragment(QTextDocumentFragment(&pieceDocument));
        }
        edit.endEditBlock();
        if (!(this->text() == fresh))
            writeWhole(fresh);
        layOutLongTextOurWay();
    }
    m_programmatic = wasProgrammatic;
    // Undo may not reach back across a text that came from someone else.
    document()->clearUndoRedoStacks();

    const int newLength = fresh.length();
    const int newStart = std::min(newLength, mapThroughChange(location, change));
    const int newEnd = std::min(newLength, mapThroughChange(location + length, change));
    QTextCursor mapped(document());
    mapped.setPosition(newStart);
    mapped.setPosition(std::max(newStart, newEnd), QTextCursor::KeepAnchor);
    setTextCursor(mapped);

    if (anchor && !fresh.isEmpty()) {
        const int c = std::min(newLength - 1, mapThroughChange(anchor->first, change));
        verticalScrollBar()->setValue(std::max(0, lineTop(c) + scrollTop - anchor->second));
    }

    if (formatOnly || fresh.isEmpty())
        return EditPlace::Formatting;

    const int from = std::min(newLength - 1, change.start);
    const int to = std::min(newLength, change.newEnd);
    if (!mark)
        return placeOf(from);
    QTextEdit::ExtraSelection highlight;
    highlight.cursor = QTextCursor(document());
    highlight.cursor.setPosition(from);
    highlight.cursor.setPosition(std::min(newLength, from + std::max(1, to - from)), QTextCursor::KeepAnchor);
    highlight.format.setBackground(highlightColor());
    QList<QTextEdit::ExtraSelection> highlights = extraSelections();
    highlights.append(highlight);
    setExtraSelections(highlights);
    // Each change schedules its own removal, which clears every mark present.
    std::erase_if(m_highlightRemovals, [](const Timer& timer) { return !timer.isActive(); });
    m_highlightRemovals.push_back(
        m_scheduler.singleShot(kHighlightSeconds, [this] { setExtraSelections({}); }));

    return placeOf(from);
}

EditPlace RichTextEditor::placeOf(int position) const
{
    const int top = lineTop(position);
    const int visibleTop = verticalScrollBar()->value();
    if (visibleTop > top)
        return EditPlace::Above;
    if (top > visibleTop + viewport()->height())
        return EditPlace::Below;
    return EditPlace::Here;
}

void RichTextController::toggleBold()
{
    if (m_editor)
        textcommands::toggleBold(m_editor->textCursor());
}

void RichTextController::toggleItalic()
{
    if (m_editor)
        textcommands::toggleItalic(m_editor->textCursor());
}

void RichTextController::toggleUnderline()
{
    if (m_editor)
        textcommands::toggleUnderline(m_editor->textCursor());
}

void RichTextController::toggleBullet()
{
    if (m_editor)
        textcommands::toggleBullet(m_editor->textCursor());
}

void RichTextController::setColor(const std::optional<QColor>& color)
{
    if (m_editor)
        textcommands::setColor(m_editor->textCursor(), color);
}

EditPlace RichTextController::applyExternalText(const AttributedText& text)
{
    return m_editor ? m_editor->applyExternalText(text) : EditPlace::Here;
}

AttributedText RichTextController::currentText() const
{
    return m_editor ? m_editor->text() : AttributedText();
}

} // namespace lisorel
