#pragma once

#include "script/scriptstore.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lisorel {

class ScriptRow;

// The sidebar of a main window: "Nouveau texte", then one row per script of the
// store with its reading time and creation date. A row is renamed in place and
// deleted after a confirmation.
class ScriptListView : public QWidget {
    Q_OBJECT
public:
    explicit ScriptListView(ScriptStore& store, QWidget* parent = nullptr);
    ~ScriptListView() override;

    // Asks whether to delete: alert title, message; true for "Supprimer". The
    // default is a modal alert; tests answer without one.
    std::function<bool(const QString& title, const QString& message)> confirmDelete;

    void startRename(const QUuid& id);
    // Ends the rename of `id` with `text` (empty becomes "Sans titre", line breaks
    // and tabs become spaces); a commit for a row that is no longer being renamed
    // does nothing.
    void commitRename(const QUuid& id, const QString& text);
    // Shows the confirmation and deletes on "Supprimer".
    void requestDelete(const QUuid& id);
    std::optional<QUuid> renamingID() const { return m_renamingID; }
    std::optional<QUuid> pendingDeleteID() const { return m_pendingDeleteID; }

    // The row's menu: "Renommer", "Supprimer".
    QMenu* makeContextMenu(const QUuid& id, QWidget* parent);

    ScriptRow* row(const QUuid& id) const;
    QListWidget* list() const { return m_list; }
    // Adds a section below the scripts and the sections added before (the
    // recordings library shows its own there); the list takes ownership.
    void addSection(QWidget* section);

    static QString deleteTitle() { return QStringLiteral("Supprimer ce script ?"); }
    static QString deleteMessage(const QString& title);

signals:
    // "Nouveau texte" made a script (its editor is then ready for typing).
    void scriptCreated(const QUuid& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshRows();
    void fitRows();
    void showSelection();
    void selectRow(const QUuid& id);
    void rowPressed(const QUuid& id, bool onTitle, bool wasSelected);

    ScriptStore& m_store;
    QPushButton* m_newButton;
    QListWidget* m_list;
    QVBoxLayout* m_sections;
    std::map<QUuid, ScriptRow*> m_rows;
    std::optional<QUuid> m_renamingID;
    std::optional<QUuid> m_pendingDeleteID;
    bool m_showingSelection = false;
};

// One script in the list: title (or the rename field), reading time, creation
// date, trash button.
class ScriptRow : public QWidget {
    Q_OBJECT
public:
    ScriptRow(const ScriptDocument& script, QWidget* parent = nullptr);

    const QUuid& id() const { return m_id; }
    void setScript(const ScriptDocument& script);
    // What a screen reader says of the row: its three lines.
    QString spokenText() const;
    void setRenaming(bool renaming, const QString& text = {});
    bool isRenaming() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The title on one line; shownTitle() is what the row's width lets it show.
    QLabel* titleLabel() const { return m_title; }
    QString shownTitle() const;
    QLineEdit* renameField() const { return m_renameField; }

signals:
    void pressed(bool onTitle, bool wasSelected);
    void renameCommitted(const QString& text);
    void deleteRequested();
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QUuid m_id;
    QByteArray m_rtfShown;
    // The reading time of m_rtfShown is being worked out away from the main thread.
    bool m_readingTimeComing = false;
    bool m_selected = false;
    QLabel* m_title;
    QLineEdit* m_renameField;
    QLabel* m_readingTime;
    QLabel* m_created;
    QToolButton* m_deleteButton;
};

} // namespace lisorel
