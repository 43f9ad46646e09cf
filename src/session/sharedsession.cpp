#include "session/sharedsession.h"

#include "base/serveraddress.h"
#include "session/callpage.h"

#include <QJsonDocument>
#include <QLocale>

#include <pwd.h>
#include <unistd.h>

namespace lisorel {

namespace {
// Names as the French list formatter joins them: "A", "A et B", "A, B et C".
QString joinedNames(const QStringList& names) { return QLocale(QLocale::French).createSeparatedList(names); }
} // namespace

SharedSession::SharedSession(Services services, QString myID, TransportFactory makeTransport, QObject* parent)
    : QObject(parent), m_services(services), m_makeTransport(std::move(makeTransport)), m_clientID(myID),
      m_myID(std::move(myID))
{
    m_serverURL = m_services.defaults.string(serverURLKey).value_or(defaultServerURL());
    m_displayName = m_services.defaults.string(displayNameKey).value_or(defaultDisplayName());
    m_temoinWanted = m_services.defaults.boolean(temoinWantedKey, false);
    QObject::connect(this, &SharedSession::stateChanged, this, &SharedSession::openCallForTemoin);
}

// Sends nothing and closes nothing: the process is ending.
SharedSession::~SharedSession() = default;

QString SharedSession::defaultServerURL()
{
    const QUrl base(serverBase());
    QUrl relay;
    relay.setScheme(QStringLiteral("wss"));
    relay.setHost(base.host());
    relay.setPort(base.port());
    relay.setPath(QStringLiteral("/relais"));
    return relay.toString();
}

QString SharedSession::firstNameOf(const QString& fullName)
{
    const QStringList words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

QString SharedSession::defaultDisplayName()
{
    // The full name is the first comma-separated field of the account's GECOS.
    const passwd* account = getpwuid(getuid());
    if (!account || !account->pw_gecos)
        return {};
    return firstNameOf(QString::fromLocal8Bit(account->pw_gecos).section(QLatin1Char(','), 0, 0));
}

QUrl SharedSession::webServer() const { return relayWebServer(validServerURL().value_or(QUrl())); }

QUrl SharedSession::callPageURL() const { return lisorel::callPageURL(webServer()); }

QString SharedSession::temoinPageURL(const QString& token) const
{
    QUrl page = webServer();
    page.setPath(QStringLiteral("/temoin.html"));
    return page.toString() + QLatin1Char('#') + token;
}

void SharedSession::setServerURL(const QString& url)
{
    m_services.defaults.setValue(serverURLKey, url);
    assign(m_serverURL, url, &SharedSession::serverURLChanged);
}

void SharedSession::setDisplayName(const QString& name)
{
    m_services.defaults.setValue(displayNameKey, name);
    assign(m_displayName, name, &SharedSession::displayNameChanged);
}

SharedSession::ScreenRegistration SharedSession::registerScreen()
{
    m_shownScreens.push_back(++m_lastScreen);
    return ScreenRegistration(this, m_lastScreen);
}

void SharedSession::releaseScreen(quint64 id) { std::erase(m_shownScreens, id); }

SharedSession::ScreenRegistration::ScreenRegistration(ScreenRegistration&& other) noexcept
    : m_session(std::move(other.m_session)), m_id(std::exchange(other.m_id, 0))
{
}

SharedSession::ScreenRegistration& SharedSession::ScreenRegistration::operator=(ScreenRegistration&& other) noexcept
{
    if (this != &other) {
        release();
        m_session = std::move(other.m_session);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

bool SharedSession::ScreenRegistration::answersRecordings() const
{
    return isHeld() && m_session->isAnsweringScreen(m_id);
}

void SharedSession::ScreenRegistration::release()
{
    if (isHeld())
        m_session->releaseScreen(m_id);
    m_session = nullptr;
    m_id = 0;
}

SharedSession::CallPageRegistration SharedSession::registerCallPage()
{
    m_callPage = ++m_lastCallPage;
    return CallPageRegistration(this, m_callPage);
}

SharedSession::CallPageRegistration::CallPageRegistration(CallPageRegistration&& other) noexcept
    : m_session(std::move(other.m_session)), m_id(std::exchange(other.m_id, 0))
{
}

SharedSession::CallPageRegistration&
SharedSession::CallPageRegistration::operator=(CallPageRegistration&& other) noexcept
{
    if (this != &other) {
        release();
        m_session = std::move(other.m_session);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

bool SharedSession::CallPageRegistration::isSessionPage() const
{
    return m_session && m_id != 0 && m_session->m_callPage == m_id;
}

void SharedSession::CallPageRegistration::release()
{
    if (isSessionPage())
        m_session->m_callPage = 0;
    m_session = nullptr;
    m_id = 0;
}

void SharedSession::setRoom(const RoomState& room) { assign(m_room, room, &SharedSession::roomChanged); }

void SharedSession::setPendingRecordStart(const std::optional<int>& countdown)
{
    assign(m_pendingRecordStart, countdown, &SharedSession::pendingRecordStartChanged);
}

void SharedSession::setPendingRecordPrepare(const std::optional<QString>& prep)
{
    assign(m_pendingRecordPrepare, prep, &SharedSession::pendingRecordPrepareChanged);
}

void SharedSession::setLocalRecording(bool recording)
{
    const bool old = m_localRecording;
    assign(m_localRecording, recording, &SharedSession::localRecordingChanged);
    if (recording != old && isConnected())
        sendStatus(QJsonObject{{QStringLiteral("rec"), recording}});
}

void SharedSession::setCallPanelOpen(bool open) { assign(m_callPanelOpen, open, &SharedSession::callPanelOpenChanged); }

void SharedSession::setNotice(const std::optional<QString>& notice)
{
    assign(m_notice, notice, &SharedSession::noticeChanged);
}

void SharedSession::showNotice(const QString& text)
{
    m_noticeTimers.remove_if([](const Timer& timer) { return !timer.isActive(); });
    setNotice(text);
    m_noticeTimers.push_back(m_services.scheduler.singleShot(kNoticeSeconds, [this, text] {
        if (m_notice == text)
            setNotice(std::nullopt);
    }));
}

QString SharedSession::statusText() const
{
    switch (m_state.kind) {
    case State::Kind::Idle:
        return QStringLiteral("Séance : non connecté");
    case State::Kind::Connecting:
        return QStringLiteral("Connexion…");
    case State::Kind::Reconnecting:
        return QStringLiteral("Reconnexion…");
    case State::Kind::Failed:
        return QStringLiteral("⚠︎ ") + m_state.message;
    case State::Kind::Connected:
        break;
    }
    QStringList others;
    QStringList readers;
    for (const SessionMember& member : m_members) {
        if (member.id == m_myID)
            continue;
        others.append(member.name);
        if (member.reading)
            readers.append(member.name);
    }
    QStringList parts;
    parts.append(others.isEmpty() ? QStringLiteral("En attente de l'autre")
                                  : QStringLiteral("Connecté avec ") + joinedNames(others));
    if (!readers.isEmpty())
        parts.append(joinedNames(readers) + (readers.size() == 1 ? QStringLiteral(" lit") : QStringLiteral(" lisent")));
    if (scriptMatch().kind == ScriptMatch::Kind::Different)
        parts.append(QStringLiteral("⚠︎ texte différent"));
    return parts.join(QStringLiteral(" · "));
}

QString SharedSession::trimBlanks(const QString& text)
{
    // Spaces and tabs go (the Unicode space separators), line breaks stay.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString SharedSession::effectiveName() const
{
    const QString name = trimBlanks(m_displayName);
    return name.isEmpty() ? QStringLiteral("Invité") : name;
}

std::optional<QString> SharedSession::memberName(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const SessionMember& member : m_members) {
        if (member.id == *id)
            return member.name;
    }
    return std::nullopt;
}

void SharedSession::sendText(const QString& text)
{
    if (m_transport)
        m_transport->send(text);
}

void SharedSession::send(const SessionMessage& message)
{
    if (!m_transport)
        return;
    if (message.type == QLatin1String("playback"))
        m_arbiter.notePlayback();
    m_transport->send(encodeMessage(message));
}

void SharedSession::sendDictionary(const QString& type, const QJsonObject& fields)
{
    if (!m_transport)
        return;
    if (const auto text = encodeDictionary(type, fields))
        m_transport->send(*text);
}

void SharedSession::sendStatus(const QJsonObject& fields) { sendDictionary(QStringLiteral("status"), fields); }

} // namespace lisorel
