#pragma once

#include "recording/temoinseams.h"

namespace lisorel {

class RecordingsStore;
class SharedSession;

// The shared session's témoin news, as the take card reads it.
class SessionTemoinAnnouncements final : public TemoinAnnouncements {
    Q_OBJECT
public:
    explicit SessionTemoinAnnouncements(SharedSession& session, QObject* parent = nullptr);
    std::optional<AnnouncedTemoin> lastTemoin() const override;
    std::optional<QString> temoinStatus() const override;

private:
    SharedSession& m_session;
};

// Every témoin the session hears of goes into the library: with a take filmed
// here just before, or as a received entry, under the room script's title.
void handTemoinsToLibrary(SharedSession& session, RecordingsStore& store);

} // namespace lisorel
