#include "recording/recordingsstore.h"

#include "base/atomicfile.h"
#include "base/paths.h"
#include "recording/temoinapi.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lisorel {

RecordingsStore::RecordingsStore(Services services, QString libraryFile, CredentialStore& credentials, QObject* parent)
    : QObject(parent), m_services(services), m_file(std::move(libraryFile)), m_credentials(credentials)
{
    load();
}

RecordingsStore::~RecordingsStore() = default;

QString RecordingsStore::defaultLibraryFile()
{
    const QString folder = appSupportFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/enregistrements.json");
}

void RecordingsStore::load()
{
    if (m_file.isEmpty())
        return;
    QFile file(m_file);
    if (!file.exists())
        return;
    std::optional<std::vector<Recording>> items;
    if (file.open(QIODevice::ReadOnly))
        items = decodeLibrary(file.readAll());
    if (!items) {
        m_unreadable = true;
        return;
    }
    m_items = std::move(*items);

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

bool RecordingsStore::save()
{
    if (m_file.isEmpty())
        return false;
    const bool written = keepUnreadableAside() && writeFileAtomically(m_file, m_encoder.encode(m_items));
    if (m_lastSaveFailed == written) {
        m_lastSaveFailed = !written;
        emit saveOutcomeChanged();
    }
    return written;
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
                                const std::optional<QDateTime>& expiresAt, const QString& person,
                                const QString& title, bool attachToRecent)
{
    auto known = std::find_if(m_items.begin(), m_items.end(), [&](const Recording& r) { return r.temoinID == temoinID; });
    if (known != m_items.end()) {
        const Recording before = *known;
        if (ownerToken && TemoinApi::isValidOwnerToken(*ownerToken))
            setToken(*known, ownerToken);
        if (expiresAt)
            known->expiresAt = expiresAt;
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
