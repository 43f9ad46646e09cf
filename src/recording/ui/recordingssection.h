#pragma once

#include "recording/recordingslistmodel.h"

#include <QWidget>

class QLabel;
class QListView;
class QToolButton;

namespace lisorel {

// "Mes enregistrements" in the script list: every take and témoin of the
// library, newest first, one clickable row each, and the button that adds a
// témoin from a received link (hidden until témoins can be added). The
// section changes nothing: it tells which entry was clicked.
class RecordingsSection : public QWidget {
    Q_OBJECT
public:
    explicit RecordingsSection(RecordingsStore& store, QWidget* parent = nullptr);
    RecordingsSection(RecordingsStore& store, QLocale locale, QTimeZone zone, QWidget* parent = nullptr);

    // The list never grows taller than this; it scrolls beyond.
    static constexpr int maximumListHeight = 320;

    void setAddLinkVisible(bool visible);

    RecordingsListModel& model() { return *m_model; }
    QListView* list() const { return m_list; }
    QLabel* emptyText() const { return m_empty; }
    QToolButton* addLinkButton() const { return m_addLink; }

signals:
    void opened(const QUuid& recordingID);
    void addLinkRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void open(const QModelIndex& index);

    RecordingsListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QToolButton* m_addLink = nullptr;
};

} // namespace lisorel
