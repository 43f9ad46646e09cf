/*
 * Declares the adapter that lets derush code read and edit recordings through DerushLibrary
 * without depending on RecordingsStore. It keeps no entries of its own.
 */
#pragma once

#include "derush/derushlibrary.h"
#include "recording/recordingsstore.h"

namespace lisorel {

// The recordings library as the derush window sees it.
class RecordingsLibrary final : public DerushLibrary {
    Q_OBJECT
public:
    explicit RecordingsLibrary(RecordingsStore& store, QObject* parent = nullptr);

    std::optional<DerushEntry> entry(const QUuid& id) const override;
    bool changeNotes(const QUuid& id, const std::function<void(std::optional<DerushNotes>& notes)>& change) override;
    std::optional<QString> movieFile(const QUuid& id) override;
    void relocate(const QUuid& id, const QString& moviePath) override;
    bool lastSaveFailed() const override;

private:
    // Held by reference, so the store must outlive this object.
    RecordingsStore& m_store;
};

} // namespace lisorel
