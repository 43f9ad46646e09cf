/*
 * Adapts the recordings store to the interface the derush side works with. Reads look the entry up
 * by id and copy it into a DerushEntry, writes go through the store, which saves them, and the
 * store's two signals are passed on as the interface's own.
 */
#include "recording/recordingslibrary.h"

namespace lisorel {

RecordingsLibrary::RecordingsLibrary(RecordingsStore& store, QObject* parent) : DerushLibrary(parent), m_store(store)
{
    connect(&m_store, &RecordingsStore::itemsChanged, this, &DerushLibrary::entriesChanged);
    connect(&m_store, &RecordingsStore::saveOutcomeChanged, this, &DerushLibrary::saveOutcomeChanged);
}

std::optional<DerushEntry> RecordingsLibrary::entry(const QUuid& id) const
{
    const Recording* recording = m_store.find(id);
    if (!recording)
        return std::nullopt;
    // An entry without a track gets an empty TimeTrack, while missing text or notes stay absent.
    return DerushEntry{recording->id, recording->title, recording->take, recording->text,
                       recording->track ? trackFromPairs(*recording->track) : TimeTrack(), recording->notes};
}

bool RecordingsLibrary::changeNotes(const QUuid& id, const std::function<void(std::optional<DerushNotes>&)>& change)
{
    // False when the id is unknown; the edit is then not called.
    return m_store.change(id, [&](Recording& recording) { change(recording.notes); });
}

std::optional<QString> RecordingsLibrary::movieFile(const QUuid& id)
{
    const Recording* recording = m_store.find(id);
    if (!recording)
        return std::nullopt;
    const std::optional<QUrl> url = m_store.fileURL(*recording);
    // The store gives no URL when the path is unset, empty or not an existing file.
    if (!url)
        return std::nullopt;
    return url->toLocalFile();
}

void RecordingsLibrary::relocate(const QUuid& id, const QString& moviePath) { m_store.relocate(id, moviePath); }

bool RecordingsLibrary::lastSaveFailed() const { return m_store.lastSaveFailed(); }

} // namespace lisorel
