#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "recording/recordingdetailmodel.h"
#include "recording/temoinapi.h"
#include "recording/windowopener.h"

#include <QObject>

#include <list>
#include <optional>

namespace lisorel {

// The témoin service's answer merged into a library entry: its expiry, a title
// when the entry has none, a duration when it has none.
void mergeTemoinInfo(Recording& entry, const TemoinInfo& info);

// "Témoin de l'appel — il sera effacé dans 2 jours.", or "Témoin de l'appel."
// without expiry; days rounded up, never below 0.
QString temoinStatusLine(const std::optional<QDateTime>& expiry, const QDateTime& now);

// The témoin share of one open detail sheet: asks the service about the
// témoin once, keeps the answer in the library, offers the window, the
// invitation and, to the owner, thirty more days. Its state lives in the
// sheet's model; it lives as long as the sheet.
class TemoinBlockModel : public QObject {
    Q_OBJECT
public:
    TemoinBlockModel(Services services, TemoinApi& api, RecordingDetailModel& sheet, WindowOpener windows,
                     QObject* parent = nullptr);

    static constexpr double copiedFor = 2.5;
    static QString absentText();
    static QString prolongFailedText();

    RecordingDetailModel& sheet() { return m_sheet; }
    // What the service said, until a successful extension.
    const std::optional<TemoinInfo>& info() const { return m_info; }
    QString statusLine() const;
    // The entry's témoin page.
    std::optional<QString> link() const;
    bool offersWindow() const;
    // Only the owner, who holds the token, can extend the témoin.
    bool offersProlong() const;

    // Looks the témoin up (the sheet calls it once, as it opens).
    void fetch();
    // Opens the témoin window, then closes the sheet.
    void openWindow();
    // The invitation and the link on the clipboard; "Copié" for 2.5 s.
    void copyInvitation();
    // Asks for thirty more days with the id and token as they are now; the
    // request outlives the sheet, and a late success still reaches the library.
    void prolong();

signals:
    void changed();

private:
    Services m_services;
    TemoinApi& m_api;
    RecordingDetailModel& m_sheet;
    WindowOpener m_windows;
    std::optional<TemoinInfo> m_info;
    bool m_fetched = false;
    // Each copy schedules its own reset; an earlier one is never cancelled.
    std::list<Timer> m_resets;
};

} // namespace lisorel
