#pragma once

#include "base/services.h"
#include "script/attributedtext.h"
#include "script/textcomparison.h"

#include <QColor>
#include <QPointer>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class BlackShownAs;

// The editor's text surface: text in the system font at 24 points on the
// palette's base colour, rich text. Text without a colour is stored black and
// shown in the palette's text colour (light on a dark palette). Texts put in by the program (loading a script, a peer's
// text) are not edits: only the user's typing and the formatting commands emit
// edited().
class RichTextEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEditor(Services services, QWidget* parent = nullptr);
    ~RichTextEditor() override;

    // What the document holds (AttributedText::fromDocument), kept up with each
    // change: only the blocks a change touched are read again.
    const AttributedText& text() const;
    // Shows `text` (runs without a colour in black) unless the view already shows
    // exactly that, so that the caret and the scroll position survive. Clears undo.
    void setText(const AttributedText& text);

    // A text made ready to show away from the main thread: the document the
    // editor will show, not laid out yet (a large text takes long to put in).
    using PreparedDocument = std::shared_ptr<QTextDocument>;
    // Callable from any thread; the document belongs to the main thread.
    static PreparedDocument prepareDocument(const AttributedText& text);
    // The same for `text` put in place of `before`, the text the editor shows,
    // as one step that an undo takes back; `margin` is the editor's textMargin().
    static PreparedDocument prepareReplacement(const AttributedText& before, const AttributedText& text, double margin);
    // Shows a prepared document in place of the current text, from its top,
    // with the undo it was prepared with (none, or the step back to the text it
    // replaces); what text() gives back is what it holds.
    // `holds`, when given, is what the document holds (saves reading it again).
    // A text of kOwnLayoutFrom characters or more is laid out by LongTextLayout.
    void showPrepared(const PreparedDocument& document, std::optional<AttributedText> holds = std::nullopt);

    // While set, the text shown is not the script's yet (it is being made ready):
    // the editor is read-only and keeps the keys typed, which it types, in their
    // order, once waiting ends (after the text is shown).
    void setWaiting(bool waiting);
    bool isWaiting() const { return m_waiting; }

    // Replaces the content with a text from outside, changing only the characters
    // that differ, keeping the selection and the line at the top of the view, and
    // marking the changed passage for kHighlightSeconds unless `mark` is false.
    // Returns where the change lies for the reader: above or below the visible
    // lines, in view, or nowhere but in the formatting (also for an emptied text).
    EditPlace applyExternalText(const AttributedText& text, bool mark = true);

    static constexpr double kHighlightSeconds = 6;
    static constexpr int kOwnLayoutFrom = 500'000;
    static QColor highlightColor();
    // Space around the text inside the view (none below its last line, see
    // setLayoutMargin); set while the editor is still empty.
    void setTextMargin(double margin);
    double textMargin() const { return m_textMargin; }
    // The format of typed text: black, system font, 24 points.
    static QTextCharFormat typingFormat();

signals:
    // The user changed the text (typing, pasting, a formatting command).
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A paste (or a drop) goes through the text model first, so that what it
    // shows is what is saved; object characters (images) are dropped.
    void insertFromMimeData(const QMimeData* source) override;
    // Pasted HTML may name images on disk or on the network: the editor loads none.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // Keeps the page of `document` at a height whenever the view lays it out
    // anew (see setLayoutWidth).
    void keepPageOf(QTextDocument* document);
    // Keeps m_text up with the changes of `document`, the one shown.
    void followChanges(QTextDocument* document);
    // Gives a page without a height (as the view sets it) its height.
    static void fitPage(QTextDocument& document);
    // Gives `document` a LongTextLayout once it has kOwnLayoutFrom characters;
    // whether it did.
    static bool takeLongTextLayout(QTextDocument& document);
    // The same for the text shown (a long text pasted or put in from outside).
    void layOutLongTextOurWay();
    void setDefaults();
    // Shows black text in the palette's text colour when that is not black,
    // leaving the document's colours as they are.
    void followPalette();
    // Gives the caret's format the typing font and colour where it has none.
    void completeTypingFormat();
    void writeWhole(const AttributedText& text);
    int lineTop(int position) const;
    // Where the line of `position` lies against the visible lines.
    EditPlace placeOf(int position) const;

    struct KeptKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
    };

    Scheduler& m_scheduler;
    bool m_programmatic = false;
    bool m_waiting = false;
    // The text of the document as text() last gave it; from m_staleFrom to
    // m_staleTail characters before the end, it may no longer be what the
    // document holds.
    mutable AttributedText m_text;
    mutable bool m_stale = true;
    mutable int m_staleFrom = 0;
    mutable int m_staleTail = 0;
    QMetaObject::Connection m_changes;
    std::vector<KeptKey> m_keptKeys;
    // The prepared document shown, if any (the first one is the editor's own).
    PreparedDocument m_prepared;
    double m_textMargin = 4; // Qt's own default
    std::vector<Timer> m_highlightRemovals;
    // Shows black as the palette's text colour, while that is not black.
    QPointer<BlackShownAs> m_paletteText;
};

// What the format bar acts through; it does nothing while the editor is gone.
class RichTextController {
public:
    void setEditor(RichTextEditor* editor) { m_editor = editor; }
    RichTextEditor* editor() const { return m_editor; }

    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleBullet();
    void setColor(const std::optional<QColor>& color);
    // Here when the editor is gone.
    EditPlace applyExternalText(const AttributedText& text);
    AttributedText currentText() const;

private:
    QPointer<RichTextEditor> m_editor;
};

} // namespace lisorel
