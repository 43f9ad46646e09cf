#pragma once

#include "derush/derushnote.h"
#include "derush/derushtext.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lisorel {

// What the derush window reads of one entry of the recordings library.
struct DerushEntry {
    QUuid id;
    QString title;
    std::optional<int> take;
    std::optional<QString> text;
    TimeTrack track;
    std::optional<DerushNotes> notes; // none until the first note
    bool operator==(const DerushEntry&) const = default;
};

// What the derush window needs of the recordings library: it looks its entry up
// by id on every change, and every edit of the notes is saved at once.
class DerushLibrary : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<DerushEntry> entry(const QUuid& id) const = 0;
    // Changes the entry's notes in the library as one change, then saves (also
    // when the change left them as they were). False, and nothing saved, when no
    // entry has that id.
    virtual bool changeNotes(const QUuid& id, const std::function<void(std::optional<DerushNotes>& notes)>& change) = 0;
    // The entry's movie file when it can be found.
    virtual std::optional<QString> movieFile(const QUuid& id) = 0;
    // Points the entry at its moved movie and saves; nothing for an unknown id.
    virtual void relocate(const QUuid& id, const QString& moviePath) = 0;
    // True while the last write of the library file failed.
    virtual bool lastSaveFailed() const = 0;

signals:
    // Any change of the library's entries.
    void entriesChanged();
    // After each save, once its outcome is known.
    void saveOutcomeChanged();
};

} // namespace lisorel
