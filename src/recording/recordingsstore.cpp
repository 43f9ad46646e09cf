#include "recording/recordingsstore.h"

#include "base/atomicfile.h"
#include "base/filestamp.h"
#include "base/keyedmerge.h"
#include "base/paths.h"
#include "recording/temoinapi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace lisorel {

// One thread that writes the library file, always with the newest list it was
// given: a list not yet written when a newer one comes is dropped. Each entry
// is encoded again only when it changed (the encoder lives here).
//
// Before each write it checks that the file is still the one it last read or
// wrote: when another writer replaced it meanwhile, it writes nothing and
// tells the store, which merges that file into its list and saves again.
class RecordingsStore::Writer {
public:
    // `onFile` and `stamp`: the file as the store loaded it. `written` runs on
    // the writer thread after a write whose outcome is not yet taken,
    // `replaced` when it found the file replaced.
    Writer(QString file, std::vector<Recording> onFile, FileStamp stamp, std::function<void()> written,
           std::function<void()> replaced)
        : m_file(std::move(file)), m_written(std::move(written)), m_replaced(std::move(replaced)),
          m_loaded(std::move(onFile)), m_stamp(stamp), m_thread([this] { run(); })
    {
    }
    // The list given last is still written, unless the file was replaced.
    ~Writer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void write(std::vector<Recording> recordings)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_pending = std::move(recordings);
        }
        m_wake.notify_one();
    }
    // Until nothing is being written and nothing waits but what a replaced
    // file holds back. True when the file was found replaced.
    bool waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return (!m_pending || m_replacedFile) && !m_busy; });
        return m_replacedFile;
    }
    // Whether the last write succeeded, once per write.
    std::optional<bool> takeOutcome()
    {
        const std::lock_guard lock(m_mutex);
        m_told = false;
        return std::exchange(m_outcome, std::nullopt);
    }
    // What `ours` changed since the file last held our list; once idle.
    ListChanges changesOf(const std::vector<Recording>& ours)
    {
        const std::lock_guard lock(m_mutex);
        QHash<QUuid, QByteArray> onFile = m_onFile;
        if (m_loaded) {
            for (const Recording& r : *m_loaded)
                onFile.insert(r.id, LibraryEncoder::encodeEntry(r));
        }
        return changesSince(onFile, ours, [](const Recording& r) { return r.id; },
                            [](const QByteArray& before, const Recording& now) {
                                return before == LibraryEncoder::encodeEntry(now);
                            });
    }
    // The store took up the file that replaced ours, `theirs` as it read it at
    // `stamp`: the next write goes ahead over it.
    void takenUp(std::vector<Recording> theirs, FileStamp stamp)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_loaded = std::move(theirs);
            m_onFile.clear();
            m_stamp = stamp;
            m_replacedFile = false;
            m_pending.reset();
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return (m_pending && !m_replacedFile) || m_stopping; });
            if (!m_pending || m_replacedFile)
                return;
            std::vector<Recording> recordings = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
            const FileStamp expected = m_stamp;
            lock.unlock();
            const FileStamp now = FileStamp::of(m_file);
            const bool replaced = now.exists && now != expected;
            bool written = false;
            QHash<QUuid, QByteArray> onFile;
            FileStamp stamp;
            if (!replaced) {
                try {
                    written = writeFileAtomically(m_file, m_encoder.encode(recordings));
                    if (written) {
                        stamp = FileStamp::of(m_file);
                        onFile = m_encoder.entryTexts();
                    }
                } catch (...) {
                    // Out of memory while encoding: a failed write, the next save tries again.
                    m_encoder = LibraryEncoder();
                }
            }
            lock.lock();
            m_busy = false;
            if (replaced) {
                // Held back until the store has merged the other writer's file.
                m_replacedFile = true;
                if (!m_pending)
                    m_pending = std::move(recordings);
                m_idle.notify_all();
                if (!m_stopping)
                    m_replaced();
                continue;
            }
            recordings.clear();
            if (written) {
                m_stamp = stamp;
                m_onFile = std::move(onFile);
                m_loaded.reset();
            }
            m_outcome = written;
            const bool tell = !m_told && !m_stopping;
            m_told = m_told || tell;
            if (!m_pending)
                m_idle.notify_all();
            if (tell)
                m_written();
        }
    }

    const QString m_file;
    const std::function<void()> m_written;
    const std::function<void()> m_replaced;
    LibraryEncoder m_encoder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<std::vector<Recording>> m_pending;
    std::optional<bool> m_outcome;
    // The file as we last read or wrote it: loaded entries until our first
    // write, then each entry's text as written.
    std::optional<std::vector<Recording>> m_loaded;
    QHash<QUuid, QByteArray> m_onFile;
    FileStamp m_stamp;
    bool m_replacedFile = false;
    bool m_busy = false;
    bool m_told = false; // an outcome is on its way to the store
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is set
};

namespace {

LoadNotice damagedLibraryNotice(const QString& file, std::size_t readable)
{
    const QFileInfo info(file);
    const QString name = QStringLiteral("« ") + info.fileName() + QStringLiteral(" »");
    const QString kept = QStringLiteral("Le fichier d'origine est gardé à côté, dans le dossier « ")
        + QDir::toNativeSeparators(info.absolutePath()) + QStringLiteral(" ».");
    if (readable == 0) {
        return {QStringLiteral("Bibliothèque illisible"),
                QStringLiteral("Ta bibliothèque d'enregistrements (") + name
                    + QStringLiteral(") n'a pas pu être lue : elle s'ouvre vide. ") + kept};
    }
    const QString found = readable == 1
        ? QStringLiteral("La seule entrée lisible est là, avec ses notes. ")
        : QStringLiteral("Les ") + QString::number(readable)
            + QStringLiteral(" entrées lisibles sont là, avec leurs notes. ");
    return {QStringLiteral("Bibliothèque en partie illisible"),
            QStringLiteral("Une partie de ta bibliothèque d'enregistrements (") + name
                + QStringLiteral(") n'a pas pu être lue. ") + found + kept};
}

} // namespace

RecordingsStore::RecordingsStore(Services services, QString libraryFile, CredentialStore& credentials, QObject* parent)
    : QObject(parent), m_services(services), m_file(std::move(libraryFile)), m_credentials(credentials)
{
    load();
}

// The writer writes the last list before it stops, so nothing saved is lost;
// its outcome has no one left to tell. A file another writer put there is
// merged first, so that its entries are not lost either.
RecordingsStore::~RecordingsStore()
{
    if (m_writer && m_writer->waitUntilIdle())
        takeUpReplacedFile();
    m_writer.reset();
}

QString RecordingsStore::defaultLibraryFile()
{
    const QString folder = appSupportFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/enregistrements.json");
}

void RecordingsStore::load()
{
    if (m_file.isEmpty())
        return;
    m_loadedStamp = FileStamp::of(m_file);
    if (!QFileInfo::exists(m_file))
        return;
    LibraryReading reading = readFile();
    if (!reading.complete) {
        m_unreadable = true;
        m_loadNotice = damagedLibraryNotice(m_file, reading.entries.size());
    }
    m_items = std::move(reading.entries);
    m_loaded = m_items;

    bool tokensInFile = false;
    for (Recording& entry : m_items) {
        if (entry.temoinOwner) {
            tokensInFile = true;
            setToken(entry, entry.temoinOwner);
        }
    }
    learnTokens();
    // A token read from the file leaves it at once: it is a secret.
    if (tokensInFile)
        save();
}

void RecordingsStore::learnTokens()
{
    QPointer<RecordingsStore> self(this);
    for (const Recording& entry : m_items) {
        if (!entry.temoinID || entry.temoinOwner)
            continue;
        const QString temoinID = *entry.temoinID;
        m_credentials.read(temoinID, [self, temoinID](std::optional<QString> token) {
            if (!self || !token || !TemoinApi::isValidOwnerToken(*token))
                return;
            bool changed = false;
            for (Recording& e : self->m_items) {
                if (e.temoinID == temoinID && !e.temoinOwner) {
                    e.temoinOwner = token;
                    changed = true;
                }
            }
            if (changed)
                emit self->itemsChanged();
        });
    }
}

void RecordingsStore::setItems(std::vector<Recording> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    emit itemsChanged();
}

const Recording* RecordingsStore::find(const QUuid& id) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Recording& r) { return r.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

bool RecordingsStore::change(const QUuid& id, const std::function<void(Recording&)>& edit)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Recording& r) { return r.id == id; });
    if (it == m_items.end())
        return false;
    const Recording before = *it;
    edit(*it);
    if (!(*it == before))
        emit itemsChanged();
    save();
    return true;
}

bool RecordingsStore::keepUnreadableAside()
{
    if (!m_unreadable)
        return true;
    const QString aside = m_file + QStringLiteral(".unreadable-")
        + QString::number(m_services.clock.now().toSecsSinceEpoch());
    if (!QFile::rename(m_file, aside) && !QFile::copy(m_file, aside) && QFile::exists(m_file))
        return false; // never replace what could not be kept
    m_unreadable = false;
    return true;
}

void RecordingsStore::save()
{
    if (m_file.isEmpty())
        return;
    if (!keepUnreadableAside()) {
        setLastSaveFailed(true);
        return;
    }
    if (!m_writer) {
        m_writer = std::make_unique<Writer>(
            m_file, std::move(m_loaded), m_loadedStamp,
            [this] { QMetaObject::invokeMethod(this, &RecordingsStore::takeWriteOutcome, Qt::QueuedConnection); },
            [this] { QMetaObject::invokeMethod(this, &RecordingsStore::takeUpReplacedFile, Qt::QueuedConnection); });
    }
    m_writer->write(libraryFileEntries(m_items));
}

bool RecordingsStore::flush()
{
    if (m_file.isEmpty())
        return false;
    // A damaged file is replaced (and kept aside) by now at the latest, so that
    // the next start finds what this one showed and says nothing again.
    if (m_unreadable)
        save();
    if (m_writer) {
        while (m_writer->waitUntilIdle())
            takeUpReplacedFile();
        takeWriteOutcome();
    }
    return !m_lastSaveFailed;
}

LibraryReading RecordingsStore::readFile() const
{
    // Read into memory rather than mapped: another program shortening the file
    // while it is mapped would end this one.
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, false};
    return readLibrary(file.readAll());
}

void RecordingsStore::takeUpReplacedFile()
{
    if (!m_writer || !m_writer->waitUntilIdle())
        return;
    // Another writer replaced the file since this store last read or wrote
    // it (two copies of the program on one library): its entries join ours.
    const FileStamp stamp = FileStamp::of(m_file);
    LibraryReading theirs = readFile();
    ListChanges changes = m_writer->changesOf(m_items);
    if (!theirs.complete) {
        m_unreadable = true; // kept aside before ours replaces it
        changes.forgetRemovals();
    }
    std::vector<Recording> merged =
        mergeKeyedLists(m_items, theirs.entries, changes, [](const Recording& r) { return r.id; });
    m_writer->takenUp(std::move(theirs.entries), stamp);
    setItems(std::move(merged));
    learnTokens();
    save();
}

void RecordingsStore::takeWriteOutcome()
{
    if (!m_writer)
        return;
    if (const auto written = m_writer->takeOutcome())
        setLastSaveFailed(!*written);
}

void RecordingsStore::setLastSaveFailed(bool failed)
{
    if (m_lastSaveFailed == failed)
        return;
    m_lastSaveFailed = failed;
    emit saveOutcomeChanged();
}

void RecordingsStore::setToken(Recording& entry, const std::optional<QString>& token)
{
    // A token that could not travel in a header is no token.
    entry.temoinOwner = token && TemoinApi::isValidOwnerToken(*token) ? token : std::nullopt;
    if (entry.temoinOwner && entry.temoinID)
        m_credentials.write(*entry.temoinID, *entry.temoinOwner);
}

void RecordingsStore::forgetToken(const QString& temoinID)
{
    const bool stillHeld = std::any_of(m_items.begin(), m_items.end(), [&](const Recording& r) {
        return r.temoinID == temoinID;
    });
    if (!stillHeld)
        m_credentials.remove(temoinID);
}

void RecordingsStore::add(const FinishedTake& take)
{
    Recording entry;
    entry.id = QUuid::createUuid();
    entry.kind = Recording::Kind::Mine;
    entry.title = take.title;
    entry.take = take.take;
    entry.date = take.date;
    entry.duration = take.duration;
    entry.filePath = take.file;
    entry.bytes = take.bytes;
    entry.person = take.person;
    entry.others = take.others;
    entry.text = take.text;
    entry.track = take.track;
    adoptArrivedTemoin(entry);
    m_items.push_back(std::move(entry));
    emit itemsChanged();
    save();
}

void RecordingsStore::adoptArrivedTemoin(Recording& take)
{
    // The call's témoin often lands while the take's save dialog is still
    // open; it then waits as a received entry, which the take takes over.
    const QDateTime end = takeEnd(take);
    auto arrived = m_items.end();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (!m_adoptable.contains(it->id) || it->kind != Recording::Kind::Received || !it->temoinID)
            continue;
        const bool duringOrAfter = it->date >= take.date;
        const bool soonAfter = end.msecsTo(it->date) < qint64(temoinAttachWindow * 1000);
        if (duringOrAfter && soonAfter && (arrived == m_items.end() || it->date > arrived->date))
            arrived = it;
    }
    if (arrived == m_items.end())
        return;
    take.temoinID = arrived->temoinID;
    take.temoinServer = arrived->temoinServer;
    take.temoinOwner = arrived->temoinOwner;
    take.expiresAt = arrived->expiresAt;
    m_adoptable.remove(arrived->id);
    m_items.erase(arrived);
}

QDateTime RecordingsStore::takeEnd(const Recording& r)
{
    const double duration = r.duration && std::isfinite(*r.duration) && *r.duration > 0 ? *r.duration : 0;
    return r.date.addMSecs(qint64(duration * 1000));
}

void RecordingsStore::addTemoin(const QString& temoinID, const std::optional<QString>& ownerToken,
                                const std::optional<QDateTime>& expiresAt, const QString& person, const QString& title,
                                bool attachToRecent, const std::optional<QString>& server)
{
    auto known = std::find_if(m_items.begin(), m_items.end(), [&](const Recording& r) { return r.temoinID == temoinID; });
    if (known != m_items.end()) {
        const Recording before = *known;
        if (ownerToken && TemoinApi::isValidOwnerToken(*ownerToken))
            setToken(*known, ownerToken);
        if (expiresAt)
            known->expiresAt = expiresAt;
        if (!known->temoinServer)
            known->temoinServer = server;
        if (!(*known == before))
            emit itemsChanged();
        save();
        return;
    }

    if (attachToRecent) {
        // The window runs from the take's end: the témoin of a long take only
        // arrives once the take stopped.
        const QDateTime since = m_services.clock.now().addMSecs(qint64(-temoinAttachWindow * 1000));
        Recording* latest = nullptr;
        for (Recording& r : m_items) {
            if (r.kind == Recording::Kind::Mine && !r.temoinID && takeEnd(r) > since
                && (!latest || r.date > latest->date))
                latest = &r;
        }
        if (latest) {
            latest->temoinID = temoinID;
            latest->temoinServer = server;
            setToken(*latest, ownerToken);
            latest->expiresAt = expiresAt;
            emit itemsChanged();
            save();
            return;
        }
    }

    Recording entry;
    entry.id = QUuid::createUuid();
    entry.kind = Recording::Kind::Received;
    entry.title = title;
    entry.date = m_services.clock.now();
    entry.person = person;
    entry.temoinID = temoinID;
    entry.temoinServer = server;
    entry.expiresAt = expiresAt;
    setToken(entry, ownerToken);
    if (attachToRecent)
        m_adoptable.insert(entry.id);
    m_items.push_back(std::move(entry));
    emit itemsChanged();
    save();
}

void RecordingsStore::remove(const QUuid& id)
{
    std::vector<QString> temoins;
    const auto end = std::remove_if(m_items.begin(), m_items.end(), [&](const Recording& r) {
        if (r.id != id)
            return false;
        if (r.temoinID)
            temoins.push_back(*r.temoinID);
        return true;
    });
    const bool removed = end != m_items.end();
    m_items.erase(end, m_items.end());
    for (const QString& temoinID : temoins)
        forgetToken(temoinID);
    if (removed)
        emit itemsChanged();
    save();
}

void RecordingsStore::removeTemoin(const QUuid& id)
{
    const Recording* entry = find(id);
    if (!entry)
        return;
    if (entry->kind == Recording::Kind::Received) {
        remove(id);
        return;
    }
    std::optional<QString> temoinID;
    change(id, [&](Recording& r) {
        temoinID = r.temoinID;
        r.temoinID.reset();
        r.temoinServer.reset();
        r.temoinOwner.reset();
        r.expiresAt.reset();
    });
    if (temoinID)
        forgetToken(*temoinID);
}

void RecordingsStore::relocate(const QUuid& id, const QString& moviePath)
{
    change(id, [&](Recording& r) {
        r.filePath = moviePath;
        r.bookmark.reset(); // no bookmarks here: the path is the reference
    });
}

std::optional<QUrl> RecordingsStore::fileURL(const Recording& recording) const
{
    if (!recording.filePath || recording.filePath->isEmpty())
        return std::nullopt;
    const QFileInfo info(*recording.filePath);
    if (!info.isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

} // namespace lisorel
