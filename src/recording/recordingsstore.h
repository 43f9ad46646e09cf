#pragma once

#include "base/filestamp.h"
#include "base/loadnotice.h"
#include "base/services.h"
#include "engine/finishedtake.h"
#include "recording/credentialstore.h"
#include "recording/recording.h"

#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace lisorel {

// The recordings library of the process: every take filmed here and every
// témoin received, oldest first, written whole to "enregistrements.json"
// after every change (300 entries at most, own takes kept first). Owner
// tokens live in the credential store, never in the file. Main thread; the
// file is written on the store's own writer thread.
class RecordingsStore : public QObject {
    Q_OBJECT
public:
    // Loads `libraryFile` at once; empty: the library lives in memory only.
    RecordingsStore(Services services, QString libraryFile, CredentialStore& credentials, QObject* parent = nullptr);
    ~RecordingsStore() override;

    // "enregistrements.json" in the application-support folder; empty without one.
    static QString defaultLibraryFile();
    // How long after a take's end a témoin of the call still joins it.
    static constexpr double temoinAttachWindow = 600;

    const QString& libraryFile() const { return m_file; }
    const std::vector<Recording>& items() const { return m_items; }
    // Replaces the list; observers hear of it only when it differs. Does not save.
    void setItems(std::vector<Recording> items);
    // The entry with that id, or null.
    const Recording* find(const QUuid& id) const;
    // Changes the entry with that id in place (one change), then saves. False,
    // and nothing saved, for an unknown id.
    bool change(const QUuid& id, const std::function<void(Recording&)>& edit);

    // Has the library file written with the list as it is now. A full library
    // is tens of megabytes and notes are saved on every keystroke, so the write
    // runs on the writer thread, which writes only the newest list it was
    // given; its outcome comes back here (lastSaveFailed). No file: nothing.
    void save();
    // Waits until everything saved so far is written, and tells the outcome at
    // once; true when the last write succeeded (false without a file). On quit.
    // A file that loaded damaged is written here at the latest.
    bool flush();
    // True while the last write of the library file failed (never without a file).
    bool lastSaveFailed() const { return m_lastSaveFailed; }
    // Set when the file was there but could not be read whole: the entries that
    // read are listed, the file is kept aside before its first replacement.
    const std::optional<LoadNotice>& loadNotice() const { return m_loadNotice; }

    // The take just filmed and saved, as a new own entry at the end (its own id,
    // not the take's; whatever link the take carries is not used). A témoin of
    // the call that arrived as a received entry since the take started (while
    // its save dialog was open) joins it. Saves.
    void add(const FinishedTake& take);
    // A témoin of the call: updates the entry that already has it, else joins
    // the latest own take without témoin that ended in the last 600 s (when
    // asked), else becomes a received entry. Owner tokens other than 1 to 256
    // printable ASCII characters are not kept. `server`, the témoin service's
    // server it came from, is kept with it (an entry that has one keeps it). Saves.
    void addTemoin(const QString& temoinID, const std::optional<QString>& ownerToken,
                   const std::optional<QDateTime>& expiresAt, const QString& person, const QString& title,
                   bool attachToRecent, const std::optional<QString>& server = std::nullopt);
    // Removes every entry with that id (the movie stays on disk); saves, also
    // when nothing matched.
    void remove(const QUuid& id);
    // After the témoin was deleted for everyone: a received entry leaves the
    // library; an own take keeps its entry, notes, text and track and loses only
    // its témoin (id, expiry, token). Saves.
    void removeTemoin(const QUuid& id);
    // Points the entry at its moved movie; saves. Unknown id: nothing.
    void relocate(const QUuid& id, const QString& moviePath);
    // The entry's movie when it is an existing regular file.
    std::optional<QUrl> fileURL(const Recording& recording) const;

signals:
    void itemsChanged();
    // The outcome of the last save changed (see lastSaveFailed).
    void saveOutcomeChanged();

private:
    void load();
    LibraryReading readFile() const;
    // Merges the file another writer put in place of ours into the list, then saves.
    void takeUpReplacedFile();
    void learnTokens();
    void adoptArrivedTemoin(Recording& take);
    static QDateTime takeEnd(const Recording& r);
    void setToken(Recording& entry, const std::optional<QString>& token);
    // The token leaves the credential store unless another entry has its témoin.
    void forgetToken(const QString& temoinID);
    // An unreadable file is moved aside before it is first replaced.
    bool keepUnreadableAside();
    void setLastSaveFailed(bool failed);
    // The outcome of the writer's last write, when it has one not yet told.
    void takeWriteOutcome();

    class Writer;

    Services m_services;
    QString m_file;
    CredentialStore& m_credentials;
    std::vector<Recording> m_items;
    std::unique_ptr<Writer> m_writer; // made at the first save
    // The file as loaded, handed to the writer, which checks before each write
    // that nobody replaced it.
    std::vector<Recording> m_loaded;
    FileStamp m_loadedStamp;
    // Received entries that a témoin of the call made since the start, which a
    // take being saved may still take over.
    QSet<QUuid> m_adoptable;
    bool m_unreadable = false;
    bool m_lastSaveFailed = false;
    std::optional<LoadNotice> m_loadNotice;
};

} // namespace lisorel
