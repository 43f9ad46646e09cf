#pragma once

#include "base/ui/roundedpanel.h"
#include "derush/derushnote.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lisorel {

class DerushText;
class DerushViewModel;

// One note of the list. It keeps its widgets for the note's whole life and only
// changes what differs, so typing in its text keeps focus and cursor while the
// list follows the playback.
class NoteRow final : public RoundedPanel {
    Q_OBJECT
public:
    NoteRow(DerushViewModel& model, const DerushNote& note, QWidget* parent = nullptr);

    const QUuid& noteID() const { return m_id; }
    // The note as stored now, with its quotation (worked out again when
    // `textChanged`, as it quotes the take's text).
    void setNote(const DerushNote& note, bool textChanged = false);
    // What follows the playback: the highlight and the cut buttons.
    void followTime();

    QPlainTextEdit* textField() const { return m_text; }

private:
    void fitTextHeight();

    DerushViewModel& m_model;
    QUuid m_id;
    DerushNote m_note;
    QPushButton* m_time = nullptr;
    QLabel* m_general = nullptr;
    QLabel* m_kind = nullptr;
    QComboBox* m_status = nullptr;
    QToolButton* m_delete = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_quotation = nullptr;
    QWidget* m_cutButtons = nullptr;
    QPushButton* m_reviewCut = nullptr;
    QPushButton* m_startHere = nullptr;
    QPushButton* m_endHere = nullptr;
};

// The notes of the take that pass the filters, one row per note, kept by id.
class NotesList final : public QWidget {
    Q_OBJECT
public:
    explicit NotesList(DerushViewModel& model, QWidget* parent = nullptr);
    // Rows in the order of the filtered notes (tests and benchmarks).
    QList<NoteRow*> rows() const;
    NoteRow* row(const QUuid& id) const { return m_rows.value(id); }

    void rebuild();
    void followTime();

private:
    DerushViewModel& m_model;
    QVBoxLayout* m_layout;
    QHash<QUuid, NoteRow*> m_rows;
    QList<NoteRow*> m_order;
    std::shared_ptr<const DerushText> m_quotedText;
};

// The right column: header with the count and the export menu, filters, hints,
// then the list.
class NotesColumn final : public RoundedPanel {
    Q_OBJECT
public:
    explicit NotesColumn(DerushViewModel& model, QWidget* parent = nullptr);
    NotesList* list() const { return m_list; }

private:
    void refresh();

    DerushViewModel& m_model;
    QLabel* m_count;
    QToolButton* m_export;
    QComboBox* m_kindFilter;
    QComboBox* m_statusFilter;
    QLabel* m_hint;
    QLabel* m_saveWarning;
    NotesList* m_list;
};

} // namespace lisorel
