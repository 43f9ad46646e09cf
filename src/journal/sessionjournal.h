#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "base/services.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lisorel {

class Defaults;

// Arguments of one journal event, in the order the logger gives them: integers,
// reals, texts, or lists of these. Built in place: `journal->log("match", {12, 3, 0})`.
using JournalArgs = QJsonArray;

// The event log of one reading, kept for diagnostics of voice following.
// Saved every 20 s and when the application quits as "<name>.encours" in the
// journal folder, turned into "<name>.json" by close(); a journal in which
// nothing of interest happened (no "heard", "sync", "voice" or "audio" event) is
// never written. When shareText (JournalSettings) is off as the journal opens,
// its files carry neither the script nor the heard texts (each becomes its word
// count); a later change of the setting applies to the next journal. Lives on the main
// thread; files are written on one serial worker thread shared by every journal
// of the process.
class SessionJournal final : public QObject {
    Q_OBJECT
public:
    // Most events a journal keeps; later ones are dropped.
    static constexpr int kMaxEvents = 40000;
    // Seconds between two snapshots of an open journal.
    static constexpr double kSnapshotInterval = 20.0;

    // `meta` describes the reading (the reading screen builds it). `folder`
    // replaces the journal folder (tests); empty means journalFolder(). Whether
    // heard text is kept is read from the services' defaults, once.
    SessionJournal(QJsonObject meta, Services services, QString folder = {}, QObject* parent = nullptr);
    ~SessionJournal() override;

    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    // The file name without extension: creation time in Unix seconds, a hyphen
    // and 8 upper-case hexadecimal digits of a random UUID.
    const QString& name() const { return m_name; }
    int eventCount() const { return int(m_events.size()); }
    // shareText() as it was when this journal opened.
    bool sharesText() const { return m_shareText; }

    // The script's words, written with the journal only when sharesText().
    void setScript(std::optional<QStringList> words) { m_script = std::move(words); }
    const std::optional<QStringList>& script() const { return m_script; }

    // Appends [t, kind, args...], t in seconds since creation rounded to the
    // millisecond. Dropped once closed or at kMaxEvents; a "heard" whose text
    // equals the last kept heard text is dropped too. Non-finite numbers become
    // null and broken UTF-16 is repaired here, so one bad value never spoils a file.
    void log(const QString& kind, const JournalArgs& args = {});

    // Ends the journal once: merges `extraMeta` into the meta (extra wins), writes
    // "<name>.json" and waits for it, removes the snapshot, runs an upload pass.
    // A journal not worth keeping writes nothing and starts no upload.
    void close(const QJsonObject& extraMeta = {});

    // Writes the snapshot "<name>.encours" when the journal is open and worth
    // keeping; `wait` blocks until it is on disk (quit). The 20 s timer and the
    // application's aboutToQuit call it.
    void checkpoint(bool wait);

    // The JSON object of the file as it would be written now.
    QJsonObject payload() const;

    // "<application support>/journaux", created when missing; empty when there is
    // no application-support folder.
    static QString journalFolder();
    // The user's choice to send the text read, as stored now (JournalSettings).
    static bool shareText(const Defaults& defaults);
    // Names of the journals of this process created and not yet closed; the
    // uploader leaves their files alone.
    static QSet<QString> openJournalNames();
    // Blocks until every file write queued so far is done.
    static void waitForWrites();

    // One upload pass of the closed journals. Runs the installed pass, if any.
    static void uploadPending();
    // Installs what uploadPending() runs (the uploader, or a test's counter).
    static void setUploadPass(std::function<void()> pass);

    // Value sanitising used for events and meta: non-finite reals → null, unpaired
    // UTF-16 surrogates → U+FFFD, in nested arrays and objects too.
    static QJsonValue sanitized(const QJsonValue& value);
    static QString sanitizedText(const QString& text);

private:
    QString targetFolder() const;

    Clock& m_clock;
    Scheduler& m_scheduler;
    QString m_folderOverride;
    std::optional<QStringList> m_script;
    QString m_name;
    Timer m_autosave;
    QDateTime m_start;
    double m_t0 = 0;
    QJsonObject m_meta;
    // Events as written, kept ready so that a snapshot costs no rebuild on the
    // main thread.
    QJsonArray m_events;
    std::optional<QString> m_lastHeard;
    bool m_shareText = true;
    bool m_closed = false;
    bool m_worthKeeping = false;
};

} // namespace lisorel
