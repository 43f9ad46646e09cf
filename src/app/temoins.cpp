/*
 * Adapts the shared session to the interface the take card reads: it keeps no copy, asks the
 * session at each call and passes both of its signals on as one.
 */
#include "app/temoins.h"

#include "session/sharedsession.h"

namespace lisorel {

SessionTemoinAnnouncements::SessionTemoinAnnouncements(SharedSession& session, QObject* parent)
    : TemoinAnnouncements(parent), m_session(session)
{
    connect(&session, &SharedSession::lastTemoinChanged, this, &TemoinAnnouncements::changed);
    connect(&session, &SharedSession::temoinStatusChanged, this, &TemoinAnnouncements::changed);
}

std::optional<AnnouncedTemoin> SessionTemoinAnnouncements::lastTemoin() const
{
    const auto& last = m_session.lastTemoin();
    // Nothing announced yet stays nullopt, not an empty announcement.
    if (!last)
        return std::nullopt;
    return AnnouncedTemoin{last->url, last->from, last->at};
}

std::optional<QString> SessionTemoinAnnouncements::temoinStatus() const { return m_session.temoinStatus(); }

} // namespace lisorel
