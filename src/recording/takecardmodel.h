#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "engine/finishedtake.h"
#include "recording/recordingsstore.h"
#include "recording/temoinseams.h"

#include <QLocale>
#include <QObject>
#include <QTimeZone>

#include <list>
#include <optional>

namespace lisorel {

// The card shown right after a take was saved: where the movie is, the
// témoin of the call when one came, and what to do for the editing. It reads
// the session's témoin news and the library each time it is asked.
class TakeCardModel : public QObject {
    Q_OBJECT
public:
    TakeCardModel(Services services, FinishedTake take, RecordingsStore& store, TemoinAnnouncements& temoins,
                  QObject* parent = nullptr);

    // How long "Copié" shows after a copy.
    static constexpr double copiedFor = 2.5;

    const FinishedTake& take() const { return m_take; }

    // The take's own témoin link, else the session's when announced after the
    // take's date minus 5 s.
    std::optional<QString> temoinLink() const;
    enum class TemoinStep { None, Uploading, Invitation };
    TemoinStep temoinStep() const;
    // The library entry of the take: the newest with the take's file.
    const Recording* libraryEntry() const;
    // A take filmed alone, without témoin, found in the library.
    bool offersDerush() const;

    QString summaryLine(const QLocale& locale, const QTimeZone& zone) const;
    QString folderName() const;
    QString fileName() const;

    bool inviteCopied() const { return m_copied; }
    // Puts the invitation on the clipboard; "Copié" for 2.5 s.
    void copyInvitation();

signals:
    void changed();

private:
    Services m_services;
    FinishedTake m_take;
    RecordingsStore& m_store;
    TemoinAnnouncements& m_temoins;
    bool m_copied = false;
    // Each copy schedules its own reset; an earlier one is never cancelled.
    std::list<Timer> m_resets;
};

} // namespace lisorel
