/*
 * Shows the notes of a take as a filterable, scrolling column of editable rows. Edits go from a
 * row straight to the DerushViewModel, and its signals bring the result back: notesChanged and
 * filtersChanged make the list rebuild, nowChanged only refreshes what depends on the playing
 * time. Rows are kept by note id and reused between rebuilds, so a field being typed in keeps its
 * cursor. The widgets hold a reference to the model, which must therefore outlive them. Setters
 * run mostly after a comparison, since rebuilds can come with every keystroke.
 */
#include "derush/ui/noteslist.h"

#include "base/ui/colors.h"
#include "base/ui/flowlayout.h"
#include "base/ui/labels.h"
#include "base/ui/pagewheel.h"
#include "derush/derushviewmodel.h"
#include "derush/timetexts.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lisorel {

namespace {

// The switch has no default, so compilers can warn when a new kind lacks a colour. A value outside
// the listed kinds falls through to an invalid QColor.
QColor kindColour(DerushNote::Kind kind)
{
    switch (kind) {
    case DerushNote::Kind::coupe:
        return AppColors::red();
    case DerushNote::Kind::note:
        return AppColors::blue();
    case DerushNote::Kind::debut:
    case DerushNote::Kind::fin:
        return AppColors::green();
    case DerushNote::Kind::generale:
        return AppColors::purple();
    }
    return {};
}

// Spares the repaint or relayout a setter may cause when the value is already there. W and T are
// written out at the calls: QPushButton inherits text() from QAbstractButton, so deducing W from
// both the widget and the member pointers would give two different classes.
template <class W, class T>
void setIfDifferent(W* widget, const T& value, T (W::*get)() const, void (W::*set)(const T&))
{
    if ((widget->*get)() != value)
        (widget->*set)(value);
}

// Compares with isVisibleTo(parent), not isVisible(): the latter is false for a widget whose
// window is not shown yet, whatever its own state, and a needed hide would then be skipped.
void setVisibleIfDifferent(QWidget* widget, bool visible)
{
    if (widget->isVisibleTo(widget->parentWidget()) != visible)
        widget->setVisible(visible);
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(textStyleFont(TextStyle::Footnote, parent->font()));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"
                                         "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

// Rows of a text field that grows from one to eight lines, then scrolls.
constexpr int kMaxTextLines = 8;

} // namespace

// --- NoteRow -----------------------------------------------------------------------

NoteRow::NoteRow(DerushViewModel& model, const DerushNote& note, QWidget* parent)
    : RoundedPanel(8, parent), m_model(model), m_id(note.id)
{
    setObjectName(QStringLiteral("noteRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    auto* headerLine = new QWidget(this);
    auto* header = new FlowLayout(headerLine);
    m_time = new QPushButton(this);
    m_time->setObjectName(QStringLiteral("noteTime"));
    m_time->setFlat(true);
    m_time->setCursor(Qt::PointingHandCursor);
    m_time->setFont(textStyleFont(TextStyle::Callout, font(), QFont::DemiBold));
    m_time->setToolTip(QStringLiteral("Revoir ce moment"));
    m_time->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    // The handler reads m_note at the time of the click, so it follows later changes made by
    // setNote. The test guards the dereference, as a general note has no t.
    connect(m_time, &QPushButton::clicked, this, [this] {
        if (m_note.t)
            m_model.reviewMoment(*m_note.t);
    });
    m_general = styledLabel(QStringLiteral("Général"), TextStyle::Footnote, this, false);
    setSecondaryText(m_general);
    m_kind = styledLabel(QString(), TextStyle::Callout, this, false);
    m_kind->setObjectName(QStringLiteral("noteKind"));
    m_kind->setFont(textStyleFont(TextStyle::Callout, font(), QFont::DemiBold));
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("noteStatus"));
    // The status is stored as an int beside its label. setNote finds the entry again with findData
    // on the same int, so both sides must keep this conversion.
    for (DerushNote::Status status : DerushNote::allStatuses)
        m_status->addItem(DerushNote::statusLabel(status), int(status));
    m_status->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is emitted for a choice by the user, not for setCurrentIndex. When setNote moves
    // the selection, nothing is written back to the model; currentIndexChanged would send it back.
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        m_model.setStatus(m_id, DerushNote::Status(m_status->itemData(index).toInt()));
    });
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("noteDelete"));
    m_delete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(QStringLiteral("Supprimer cette note"));
    connect(m_delete, &QToolButton::clicked, this, [this] { m_model.deleteNote(m_id); });
    // In a narrow column the status and the delete button go to a second line.
    header->addWidget(m_time, false);
    header->addWidget(m_general, false);
    header->addWidget(m_kind, false);
    header->addWidget(m_status, true);
    header->addWidget(m_delete, true);
    layout->addWidget(headerLine);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("noteText"));
    m_text->setPlaceholderText(QStringLiteral("Note"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTabChangesFocus(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed because fitTextHeight sets it by hand from the number of lines; the
    // layout only stretches the field sideways.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette transparent = m_text->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(transparent);
    m_text->viewport()->setAutoFillBackground(false);
    // The height is adjusted first, whatever the origin of the change. The comparison with
    // m_note.text then stops signals that leave the text as stored, so the model hears of real
    // edits only.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        fitTextHeight();
        const QString text = m_text->toPlainText();
        if (text != m_note.text)
            m_model.setText(m_id, text);
    });
    layout->addWidget(m_text);

    m_quotation = styledLabel(QString(), TextStyle::Footnote, this, true);
    m_quotation->setObjectName(QStringLiteral("noteQuotation"));
    QFont italic = m_quotation->font();
    italic.setItalic(true);
    m_quotation->setFont(italic);
    setSecondaryText(m_quotation);
    layout->addWidget(m_quotation);

    m_cutButtons = new QWidget(this);
    auto* cutLayout = new QHBoxLayout(m_cutButtons);
    cutLayout->setContentsMargins(0, 0, 0, 0);
    cutLayout->setSpacing(12);
    m_reviewCut = linkButton(QStringLiteral("▶ Revoir la coupe"), m_cutButtons);
    m_reviewCut->setObjectName(QStringLiteral("reviewCut"));
    m_startHere = linkButton(QStringLiteral("⇤ Début ici"), m_cutButtons);
    m_startHere->setObjectName(QStringLiteral("cutStartHere"));
    m_endHere = linkButton(QStringLiteral("Fin ici ⇥"), m_cutButtons);
    m_endHere->setObjectName(QStringLiteral("cutEndHere"));
    // Both optionals are dereferenced on the strength of isCutPassage(), which has to mean that t
    // and t2 are set.
    connect(m_reviewCut, &QPushButton::clicked, this, [this] {
        if (m_note.isCutPassage())
            m_model.reviewCut(*m_note.t, *m_note.t2);
    });
    // The model gets the id and the present end t2; the row works out no new start itself. The
    // button below mirrors this with t. followTime decides when each of them is enabled.
    connect(m_startHere, &QPushButton::clicked, this, [this] {
        if (m_note.t2)
            m_model.setCutStart(m_id, *m_note.t2);
    });
    connect(m_endHere, &QPushButton::clicked, this, [this] {
        if (m_note.t)
            m_model.setCutEnd(m_id, *m_note.t);
    });
    cutLayout->addWidget(m_reviewCut);
    cutLayout->addWidget(m_startHere);
    cutLayout->addWidget(m_endHere);
    cutLayout->addStretch(1);
    layout->addWidget(m_cutButtons);

    // Scrolling the list over a row's status never changes it.
    keepWheelForThePage(this);

    // m_note is filled before setNote so that the comparisons there have something to work on.
    // Passing true gets past the early return even for a note whose text is empty, which would
    // otherwise equal m_note and leave the labels blank.
    m_note = note;
    m_note.text = QString(); // so that the first setNote fills the field
    setNote(note, true);
    fitTextHeight();
}

// Brings the row in line with a stored note, touching only the widgets that differ. textChanged
// tells that the text read during the take has changed: the quotation comes from the model and may
// then differ though the note itself is the same, so the early return must not apply.
void NoteRow::setNote(const DerushNote& note, bool textChanged)
{
    if (note == m_note && !textChanged)
        return;
    const bool passage = note.isCutPassage();
    // clockText accepts an empty time, and the button is hidden in that case. A passage shows both
    // ends, joined by an arrow.
    QString timeLabel = clockText(note.t);
    if (passage)
        timeLabel += QStringLiteral(" → ") + clockText(note.t2);
    setIfDifferent<QPushButton, QString>(m_time, timeLabel, &QPushButton::text, &QPushButton::setText);
    setVisibleIfDifferent(m_time, note.t.has_value());
    setVisibleIfDifferent(m_general, !note.t.has_value());

    // A passage also shows its length in brackets: with t at 10 and t2 at 14, durationText
    // receives 4.
    QString kind = note.label();
    if (passage)
        kind += QStringLiteral(" (") + durationText(*note.t2 - *note.t) + QLatin1Char(')');
    setIfDifferent<QLabel, QString>(m_kind, kind, &QLabel::text, &QLabel::setText);
    // The kind alone is not enough as a test: the constructor has already copied it into m_note,
    // so on the first call only the palette comparison gets the colour applied.
    if (note.kind != m_note.kind || m_kind->palette().color(QPalette::WindowText) != kindColour(note.kind))
        setTextColor(m_kind, kindColour(note.kind));

    // findData gives -1 for a status that is not in the box, and setCurrentIndex(-1) then leaves
    // nothing selected.
    const int statusIndex = m_status->findData(int(note.status));
    if (m_status->currentIndex() != statusIndex)
        m_status->setCurrentIndex(statusIndex);

    // The field is set only when the stored text differs from what it shows, so
    // the keystrokes it sends back never reset its cursor.
    const bool textDiffers = note.text != m_text->toPlainText();
    // Stored only now, because the colour test above needs the previous kind, and before
    // followTime, which reads m_note.
    m_note = note;
    if (textDiffers) {
        // With signals blocked the textChanged handler does not run, so filling the field is not
        // taken for an edit. The handler's height adjustment is skipped too, hence the explicit
        // call to fitTextHeight.
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(note.text);
        fitTextHeight();
    }

    const QString quotation = m_model.rowQuotation(note);
    setIfDifferent<QLabel, QString>(m_quotation, quotation, &QLabel::text, &QLabel::setText);
    setVisibleIfDifferent(m_quotation, !quotation.isEmpty());
    setVisibleIfDifferent(m_cutButtons, passage);
    followTime();
}

// Refreshes what depends on the playing time: a stronger fill for the current note and, for a
// passage, whether each end can be moved. It is kept apart from setNote so that a time change
// costs no text or label work.
void NoteRow::followTime()
{
    setFill(withAlpha(palette().color(QPalette::WindowText), m_model.isCurrent(m_note) ? 0.18 : 0.06));
    if (m_note.isCutPassage()) {
        const bool start = m_model.canSetCutStart(m_note);
        const bool end = m_model.canSetCutEnd(m_note);
        if (m_startHere->isEnabled() != start)
            m_startHere->setEnabled(start);
        if (m_endHere->isEnabled() != end)
            m_endHere->setEnabled(end);
    }
}

// Gives the field the height of its text, within one to kMaxTextLines lines, and allows the scroll
// bar only beyond that.
void NoteRow::fitTextHeight()
{
    const QFontMetrics metrics(m_text->font());
    int lines = 0;
    // Counts lines as wrapped, not paragraphs: one paragraph wrapped over three lines plus an
    // empty one makes 4. A block not laid out yet reports 0 lines and counts as 1.
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const Qt::ScrollBarPolicy scroll = lines > kMaxTextLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (m_text->verticalScrollBarPolicy() != scroll)
        m_text->setVerticalScrollBarPolicy(scroll);
    // The scroll bar is decided before this clamp, which hides the excess. With a line spacing of
    // 16 and margins of 10, 3 lines give 58 pixels and 12 lines are cut to 8, giving 138.
    lines = std::clamp(lines, 1, kMaxTextLines);
    const int margins = int(std::ceil(m_text->document()->documentMargin() * 2)) + m_text->contentsMargins().top()
        + m_text->contentsMargins().bottom() + 2 * m_text->frameWidth() + 2;
    const int height = lines * metrics.lineSpacing() + margins;
    if (m_text->height() != height)
        m_text->setFixedHeight(height);
}

// --- NotesList ---------------------------------------------------------------------

NotesList::NotesList(DerushViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("notesList"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // This stretch stays the last item of the layout: rebuild inserts rows before it, so a short
    // list is packed at the top.
    m_layout->addStretch(1);
    connect(&m_model, &DerushViewModel::notesChanged, this, &NotesList::rebuild);
    connect(&m_model, &DerushViewModel::filtersChanged, this, &NotesList::rebuild);
    connect(&m_model, &DerushViewModel::nowChanged, this, &NotesList::followTime);
    rebuild();
}

// The rows that pass the filters, in display order.
QList<NoteRow*> NotesList::rows() const { return m_order; }

// Matches the rows to the model: drops those of deleted notes, creates or updates those that pass
// the filters, then puts them in order and hides the rest.
void NotesList::rebuild()
{
    const DerushNotes notes = m_model.filteredNotes();
    // Compared before m_quotedText is overwritten, so the rows are told once that their quotations
    // may be out of date.
    const bool textChanged = m_model.derushText() != m_quotedText;
    m_quotedText = m_model.derushText();
    // Built from all the notes, not the filtered ones: otherwise a filter would destroy rows
    // instead of hiding them.
    QSet<QUuid> stored;
    for (const DerushNote& note : m_model.sortedNotes())
        stored.insert(note.id);
    // Rows of deleted notes go; rows filtered out are only hidden.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!stored.contains(it.key())) {
            // Taken out of m_order before the delete, so no dangling pointer remains for
            // followTime. It also saves work: when B goes from A, B, C, m_order becomes A, C,
            // equals the new order, and no row is moved.
            m_order.removeOne(it.value());
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    QList<NoteRow*> order;
    order.reserve(qsizetype(notes.size()));
    for (const DerushNote& note : notes) {
        NoteRow* row = m_rows.value(note.id);
        if (!row) {
            row = new NoteRow(m_model, note, this);
            m_rows.insert(note.id, row);
        } else {
            row->setNote(note, textChanged);
        }
        order.append(row);
    }
    if (order != m_order) {
        // Puts each shown row at its index, which pushes hidden rows behind them. From A, B, C
        // with the order C, A: C moves to 0, giving C, A, B, and A is already at 1. A new row has
        // index -1, so it is inserted too.
        for (int i = 0; i < order.size(); ++i) {
            if (m_layout->indexOf(order[i]) != i) {
                m_layout->removeWidget(order[i]);
                m_layout->insertWidget(i, order[i]);
            }
        }
    }
    QSet<NoteRow*> shown(order.begin(), order.end());
    // Goes through m_rows rather than order, since the rows to hide are those missing from order.
    for (NoteRow* row : std::as_const(m_rows))
        if (row->isVisibleTo(this) != shown.contains(row))
            row->setVisible(shown.contains(row));
    m_order = order;
}

void NotesList::followTime()
{
    for (NoteRow* row : std::as_const(m_order))
        row->followTime();
}

// --- NotesColumn -----------------------------------------------------------------------

NotesColumn::NotesColumn(DerushViewModel& model, QWidget* parent) : RoundedPanel(12, parent), m_model(model)
{
    setObjectName(QStringLiteral("notesColumn"));
    setFill(withAlpha(palette().color(QPalette::WindowText), 0.08));
    setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    QLabel* title = styledLabel(QStringLiteral("Notes"), TextStyle::Headline, this, false);
    title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    header->addWidget(title);
    m_count = styledLabel(QString(), TextStyle::Body, this, false);
    m_count->setObjectName(QStringLiteral("notesCount"));
    setSecondaryText(m_count);
    header->addWidget(m_count);
    header->addStretch(1);
    m_export = new QToolButton(this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setText(QStringLiteral("Exporter"));
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_export->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(m_export);
    menu->setObjectName(QStringLiteral("exportMenu"));
    connect(menu->addAction(QStringLiteral("Texte (à lire)")), &QAction::triggered, this,
            [this] { m_model.exportNotes(ExportFormat::text); });
    connect(menu->addAction(QStringLiteral("Tableur")), &QAction::triggered, this,
            [this] { m_model.exportNotes(ExportFormat::csv); });
    connect(menu->addAction(QStringLiteral("Marqueurs pour DaVinci Resolve")), &QAction::triggered, this,
            [this] { m_model.exportNotes(ExportFormat::edl); });
    QAction* onlyValid = menu->addAction(QStringLiteral("Validés seulement"));
    onlyValid->setCheckable(true);
    // The action and the model drive each other. The circle ends because toggled is emitted only
    // when the checked state really changes.
    connect(onlyValid, &QAction::toggled, &m_model, &DerushViewModel::setOnlyValid);
    connect(&m_model, &DerushViewModel::filtersChanged, onlyValid,
            [this, onlyValid] { onlyValid->setChecked(m_model.onlyValid()); });
    m_export->setMenu(menu);
    header->addWidget(m_export);
    layout->addLayout(header);

    auto* filters = new QHBoxLayout;
    m_kindFilter = new QComboBox(this);
    m_kindFilter->setObjectName(QStringLiteral("kindFilter"));
    m_kindFilter->setAccessibleName(QStringLiteral("Type"));
    // -1 stands for no filter and becomes nullopt in the handler; the other entries carry the kind
    // as an int, which must not be negative.
    m_kindFilter->addItem(QStringLiteral("Tous les types"), -1);
    m_kindFilter->addItem(QStringLiteral("Passages à couper"), int(DerushNote::Kind::coupe));
    m_kindFilter->addItem(QStringLiteral("Observations"), int(DerushNote::Kind::note));
    // One entry for two kinds: it carries debut alone, so that is what the model receives for
    // starts and ends together.
    m_kindFilter->addItem(QStringLiteral("Débuts et fins"), int(DerushNote::Kind::debut));
    m_kindFilter->addItem(QStringLiteral("Commentaires"), int(DerushNote::Kind::generale));
    m_statusFilter = new QComboBox(this);
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    m_statusFilter->setAccessibleName(QStringLiteral("Statut"));
    m_statusFilter->addItem(QStringLiteral("Tous les statuts"), -1);
    for (DerushNote::Status status : DerushNote::allStatuses)
        m_statusFilter->addItem(DerushNote::statusLabel(status), int(status));
    connect(m_kindFilter, &QComboBox::activated, this, [this](int index) {
        const int value = m_kindFilter->itemData(index).toInt();
        m_model.setKindFilter(value < 0 ? std::nullopt : std::optional(DerushNote::Kind(value)));
    });
    connect(m_statusFilter, &QComboBox::activated, this, [this](int index) {
        const int value = m_statusFilter->itemData(index).toInt();
        m_model.setStatusFilter(value < 0 ? std::nullopt : std::optional(DerushNote::Status(value)));
    });
    filters->addWidget(m_kindFilter);
    filters->addWidget(m_statusFilter);
    filters->addStretch(1);
    layout->addLayout(filters);

    m_hint = styledLabel(QStringLiteral("Pas encore de note. Au bon moment : « Couper » (début, puis fin), ou « Observation »."),
                   TextStyle::Callout, this, true);
    m_hint->setObjectName(QStringLiteral("notesHint"));
    setSecondaryText(m_hint);
    layout->addWidget(m_hint);
    m_saveWarning = styledLabel(QStringLiteral("⚠ Tes notes ne sont pas enregistrées sur le disque."), TextStyle::Callout,
                          this, true);
    m_saveWarning->setObjectName(QStringLiteral("saveWarning"));
    setTextColor(m_saveWarning, AppColors::red());
    layout->addWidget(m_saveWarning);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new NotesList(m_model, scroll);
    scroll->setWidget(m_list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns autoFillBackground on; set earlier, it would be undone
    // and the list would cover the panel's fill.
    m_list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    connect(&m_model, &DerushViewModel::notesChanged, this, &NotesColumn::refresh);
    connect(&m_model, &DerushViewModel::saveFailedChanged, this, &NotesColumn::refresh);
    refresh();
}

// Counts all the notes, filtered out or not: with 5 notes of which 2 are shown, it reads (5). The
// hint thus stays hidden when filters leave the list empty, and filtersChanged needs no connection
// here.
void NotesColumn::refresh()
{
    const auto count = m_model.sortedNotes().size();
    m_count->setText(QStringLiteral("(") + QString::number(count) + QStringLiteral(")"));
    m_export->setEnabled(count > 0);
    m_hint->setVisible(count == 0);
    m_saveWarning->setVisible(m_model.lastSaveFailed());
}

} // namespace lisorel
