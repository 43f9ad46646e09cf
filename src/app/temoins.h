#pragma once

#include "recording/temoinseams.h"

namespace lisorel {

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

} // namespace lisorel
