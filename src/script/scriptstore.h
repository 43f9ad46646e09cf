#pragma once

#include "base/filestamp.h"
#include "base/loadnotice.h"
#include "base/services.h"
#include "script/attributedtext.h"
#include "script/scriptdocument.h"
#include "script/sharedscript.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

// The list of scripts and their files: "index.json" (every record without its
// text) plus one "<UUID>.rtf" per script, in one folder. One store per process;
// every window reads and changes scripts through it, on the main thread.
//
// Writes never report errors: a failed write keeps the change in memory and is
// tried again at the next save of the same file (or at flushPendingWrites).
class ScriptStore : public QObject {
    Q_OBJECT

public:
    // The last text applied from a session peer.
    struct RemoteEdit {
        int revision = 0; // 1 for the first edit since start
        QUuid docID;
        AttributedText text;
        QString who;
        bool operator==(const RemoteEdit&) const = default;
    };

    // Debounce of update(): a burst of edits writes once, this long after the last.
    static constexpr double kSaveDelay = 0.4;

    // Where an editor keeps the text of a script until it is written (see
    // updateText): the store takes the text only when its write is due.
    class TextKeeper {
    public:
        // The text as it is now. Main thread.
        virtual AttributedText textToWrite() const = 0;
        // `rtf`, the RTF of `text` (a text textToWrite gave), is the stored text
        // now; told before scriptsChanged.
        virtual void textWritten(const QByteArray& rtf, const AttributedText& text) = 0;

    protected:
        ~TextKeeper() = default;
    };

    // The scripts of the application-support folder.
    explicit ScriptStore(Services services, QObject* parent = nullptr);
    // The scripts of any folder (created when missing).
    ScriptStore(Services services, const QString& folder, QObject* parent = nullptr);
    ~ScriptStore() override;

    // --- Observable state -------------------------------------------------------
    const std::vector<ScriptDocument>& scripts() const { return m_scripts; }
    // Direct change of the list by a caller; notifies only on a real change.
    void setScripts(std::vector<ScriptDocument> scripts);

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);

    // Raised by the caller that turns a received script into a new local one
    // (insertReceived does it); the store itself never changes it otherwise.
    int externalRevision() const { return m_externalRevision; }
    void setExternalRevision(int revision);

    const std::optional<RemoteEdit>& remoteEdit() const { return m_remoteEdit; }

    // Scripts whose latest change still waits for its write.
    const QSet<QUuid>& pendingSaveIDs() const { return m_pendingSaveIDs; }
    bool isPending(const QUuid& id) const { return m_pendingSaveIDs.contains(id); }
    // Something is not on disk yet: a script's change or the index.
    bool hasUnsavedChanges() const { return !m_pendingSaveIDs.isEmpty() || m_indexDirty; }
    // Why the last write failed, in French for the user; none once everything
    // waiting has been written.
    const std::optional<QString>& writeProblem() const { return m_writeProblem; }

    // --- Files ------------------------------------------------------------------
    QString folder() const { return m_folder; }
    QString indexPath() const;
    // "<folder>/<UUID upper case>.rtf"
    QString rtfPath(const QUuid& id) const;

    // --- Queries ----------------------------------------------------------------
    // The first script with that id.
    std::optional<ScriptDocument> script(const QUuid& id) const;
    std::optional<ScriptDocument> selectedScript() const;
    // The local copy of a received script: by its shared document id when it has
    // one, else by its sender.
    std::optional<ScriptDocument> scriptMatching(const SharedScript& shared) const;

    // --- Operations -------------------------------------------------------------
    // Stores the changed document (modifiedAt = now) and writes it kSaveDelay
    // later; every script changed meanwhile is written by that same write.
    void update(const ScriptDocument& document);
    // The script's text changed in `keeper` (modifiedAt = now). As with update,
    // the write comes kSaveDelay after the last change; it takes the text from
    // the keeper then, and converts it to RTF and writes it on a thread of the
    // store's own, one write at a time, the latest text last. Until it is written
    // the script's rtfData is the text before. The keeper stays valid until
    // releaseKeeper.
    void updateText(const QUuid& id, TextKeeper& keeper);
    // `keeper` goes: a text of it that still waits for its write is taken now.
    void releaseKeeper(const TextKeeper& keeper);
    // The text of the script's latest change while it is not RTF yet (see
    // updateText): none once written, or when the latest change gave RTF.
    std::optional<AttributedText> unwrittenText(const QUuid& id) const;
    // A write runs away from the main thread.
    bool isWritingInBackground() const { return m_writing != nullptr; }
    // Writes the script at once (modifiedAt = now).
    void saveNow(const QUuid& id);
    // Replaces the stored copy by `document`, then writes it at once.
    void saveNow(const ScriptDocument& document);
    // New title (not trimmed) and modifiedAt; writes the index only.
    void rename(const QUuid& id, const QString& title);
    // A new empty script, first in the list and selected, written to disk.
    ScriptDocument create(const QString& title);
    // Removes the script and its file; selects the first remaining script; an
    // emptied list gets a new "Sans titre".
    void remove(const QUuid& id);
    // Writes a peer's text into the script at once and publishes it as
    // remoteEdit. False when no script has that id or the text is unchanged.
    bool applyRemoteEdit(const QUuid& id, const QString& title, const AttributedText& text, const QString& who);
    // A received script that becomes a new local one: inserted first, selected,
    // its RTF file and the index written, externalRevision raised by 1.
    void insertReceived(const ScriptDocument& document);
    // Writes "index.json" from scripts(). True when the file was written.
    bool saveIndex();
    // Writes every pending change now (the application calls it on quit), after
    // the write running away from the main thread, if any, is over.
    void flushPendingWrites();

    // Set when loading found the index damaged, or scripts whose files are in
    // the folder but that the index does not list (listed again, after the
    // others: their titles from what the damaged or kept-aside index still
    // says, else from their text's first line).
    const std::optional<LoadNotice>& loadNotice() const { return m_loadNotice; }

    static QString untitledTitle() { return QStringLiteral("Sans titre"); }

signals:
    void scriptsChanged();
    void selectedIDChanged();
    void externalRevisionChanged();
    void remoteEditChanged();
    void pendingSaveIDsChanged();
    void writeProblemChanged();

private:
    void load();
    void recoverUnlistedScripts();
    // Merges an index another writer put in place of ours into the list.
    void takeUpReplacedIndex();
    int indexOf(const QUuid& id) const;
    void replaceAt(int index, const ScriptDocument& document);
    void setPending(const QUuid& id, bool pending);
    void dropPendingWrite(const QUuid& id);
    void writeNow(int index, ScriptDocument document);
    void insertFirst(ScriptDocument& document);
    void armSave();
    // `now`: every text is written before it returns, none away from the main thread.
    void writePending(bool now = false);
    bool writeRtf(const ScriptDocument& document);
    struct BackgroundWrite;
    void finishBackgroundWrite(std::shared_ptr<BackgroundWrite> write);
    // Waits for the write running away from the main thread and takes its outcome.
    void settleBackgroundWrite();
    bool isWrittenInBackground(const QUuid& id) const;
    // Keeps the reason of a failed write of `path`; returns false.
    bool noteWriteFailure(const QString& path);
    // Forgets the reason once nothing waits any more.
    void settleWriteProblem();
    bool ensureFolder() const;
    bool keepUnreadableIndexAside();

    QString m_folder;
    Clock& m_clock;
    Scheduler& m_scheduler;

    std::vector<ScriptDocument> m_scripts;
    std::optional<QUuid> m_selectedID;
    int m_externalRevision = 0;
    std::optional<RemoteEdit> m_remoteEdit;
    QSet<QUuid> m_pendingSaveIDs;
    WorkItem m_saveWorkItem;

    // The index on disk could not be fully read: set it aside before replacing it.
    bool m_indexUnreadable = false;
    // Its bytes as loaded (none when it could not even be read): copied aside, so
    // that a failed write of the new index still leaves the old one in place.
    std::optional<QByteArray> m_unreadableIndex;
    // The last index write failed (or was never made for a change): write it again.
    bool m_indexDirty = false;
    // Scripts loaded from disk whose file has not been checked before its first overwrite.
    QSet<QUuid> m_uncheckedFiles;
    std::optional<LoadNotice> m_loadNotice;
    std::optional<QString> m_writeProblem;
    // The index as this store last read or wrote it, to notice another writer.
    FileStamp m_indexStamp;
    QHash<QUuid, ScriptDocument> m_indexBase;

    // Scripts whose latest change is a text not made RTF yet: in its editor,
    // or taken from it when the editor went. `change` tells a later change.
    struct UnwrittenText {
        TextKeeper* keeper = nullptr;
        AttributedText text; // once the keeper is gone
        quint64 change = 0;
    };
    QHash<QUuid, UnwrittenText> m_unwritten;
    quint64 m_changes = 0;
    // The write running on m_writer; a debounced write due meanwhile runs after it.
    std::shared_ptr<BackgroundWrite> m_writing;
    bool m_writeAgain = false;
    QThreadPool m_writer;
};

} // namespace lisorel
