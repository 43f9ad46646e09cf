#pragma once

#include "recording/recordingsstore.h"
#include "recording/temoinseams.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

namespace lisorel {

// The state of one open recording detail sheet: it holds only the entry's id
// and looks the entry up in the library whenever asked, so that changes made
// while it is open show at once. Lives as long as the sheet.
class RecordingDetailModel : public QObject {
    Q_OBJECT
public:
    // `deletion` may be null: nothing can then be deleted for everyone.
    RecordingDetailModel(RecordingsStore& store, QUuid recordingID, TemoinDeletion* deletion,
                         QObject* parent = nullptr);

    const QUuid& recordingID() const { return m_id; }
    RecordingsStore& store() { return m_store; }
    // The entry, or null once it left the library.
    const Recording* recording() const { return m_store.find(m_id); }

    // What the témoin service told of the entry's témoin.
    bool absent() const { return m_absent; }
    void setAbsent(bool absent);
    std::optional<double> temoinDuration() const { return m_temoinDuration; }
    void setTemoinDuration(std::optional<double> seconds);
    // The invitation was just copied.
    bool copied() const { return m_copied; }
    void setCopied(bool copied);
    // A delete or extend request runs.
    bool working() const { return m_working; }
    void setWorking(bool working);
    // The last failure, shown in red until the sheet closes.
    const std::optional<QString>& failure() const { return m_failure; }
    void setFailure(std::optional<QString> text);

    bool canDeleteForEveryone() const;
    QString removalButtonText() const;

    enum class Action { DeleteForEveryone, RemoveFromList, Cancel };
    struct DialogAction {
        Action action;
        QString label;
        bool destructive = false;
    };
    struct RemovalDialog {
        QString title;
        std::vector<DialogAction> actions;
        std::optional<QString> message;
    };
    RemovalDialog removalDialog() const;
    void perform(Action action);

    // Removes the entry from the library (its movie stays on disk), then closes.
    void removeFromList();
    // Deletes the témoin on the service; the request outlives the sheet. On
    // success a received entry leaves the library and an own take loses only
    // its témoin; on failure the text stays shown.
    void deleteForEveryone();

    static QString deleteFailedText();

signals:
    // The entry or the sheet's state changed: draw again.
    void changed();
    void closeRequested();

private:
    RecordingsStore& m_store;
    QUuid m_id;
    TemoinDeletion* m_deletion;
    bool m_absent = false;
    std::optional<double> m_temoinDuration;
    bool m_copied = false;
    bool m_working = false;
    std::optional<QString> m_failure;
};

} // namespace lisorel
