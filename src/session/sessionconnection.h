#pragma once

#include "base/observableproperty.h"
#include "base/services.h"
#include "session/sessionmessage.h"
#include "session/sessiontransport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace lisorel {

// The séance's link to the relay: the server and the name it goes under (both
// settings), one transport per attempt into the room it creates or joins,
// reconnection with back-off, the room's code and members as the relay tells
// them, and the relay's errors. What the relay says besides comes out as
// signals for the rest of the session. Main thread only.
class SessionConnection final : public QObject {
    Q_OBJECT
public:
    // The connection to the relay.
    struct State {
        enum class Kind { Idle, Connecting, Connected, Reconnecting, Failed };
        Kind kind = Kind::Idle;
        QString message; // why, when failed

        static State idle() { return {}; }
        static State connecting() { return {Kind::Connecting, {}}; }
        static State connected() { return {Kind::Connected, {}}; }
        static State reconnecting() { return {Kind::Reconnecting, {}}; }
        static State failed(const QString& message) { return {Kind::Failed, message}; }
        bool operator==(const State&) const = default;
    };

    // From the socket's opening to the relay's "joined", at most; then the
    // connection counts as lost.
    static constexpr double kJoinSeconds = 15;
    // The longest relay message shown as an error, in UTF-16 code units.
    static constexpr qsizetype kRelayMessageLimit = 200;
    // A room held this long after its "joined" counts as reached: the next
    // loss is retried after the shortest delay again.
    static constexpr double kSteadyConnectionSeconds = 30;

    // Settings, written on every assignment.
    static constexpr QLatin1StringView serverURLKey{"session.serverURL"};
    static constexpr QLatin1StringView displayNameKey{"session.name"};

    // `clientID` is the id this client starts with, and the secret it gives the
    // relay on every connection; `makeTransport` gives a new transport for
    // every connection attempt.
    SessionConnection(Services services, QString clientID, TransportFactory makeTransport, QObject* parent = nullptr);

    // The relay of this build's server: wss://<server host>/relais.
    static QString defaultServerURL();
    // The first word of a full user name (words are runs between spaces).
    static QString firstNameOf(const QString& fullName);
    // The first word of this user's full name.
    static QString defaultDisplayName();

    LISOREL_PROPERTY_WITHOUT_SETTER(QString, serverURL, ServerURL)
    void setServerURL(const QString& url);
    LISOREL_PROPERTY_WITHOUT_SETTER(QString, displayName, DisplayName)
    void setDisplayName(const QString& name);
    LISOREL_READONLY_PROPERTY(State, state, State)
    LISOREL_READONLY_PROPERTY(std::optional<QString>, roomCode, RoomCode)
    LISOREL_READONLY_PROPERTY(QList<SessionMember>, members, Members)
    // The participant id the relay gave, the others' name for this member.
    LISOREL_READONLY_PROPERTY(QString, myID, MyID)
    LISOREL_READONLY_PROPERTY(std::optional<QString>, lastError, LastError)
    LISOREL_READONLY_PROPERTY(QList<IceServer>, iceServers, IceServers)

    // The relay address trimmed, when it is a ws or wss URL.
    std::optional<QUrl> validServerURL() const;
    // The web server of that relay (the build's server when the address is no
    // relay's).
    QUrl webServer() const;
    // The name sent to the relay: the display name trimmed, or "Invité".
    QString effectiveName() const;
    // Without its outer spaces and tabs; line breaks are kept.
    static QString trimBlanks(const QString& text);
    bool isConnected() const { return m_state.kind == State::Kind::Connected; }
    std::optional<QString> memberName(const std::optional<QString>& id) const;

    // Opens a connection that creates a room (no code) or joins the one with
    // this code, once any room before is left (close).
    void open(const std::optional<QString>& code);
    // Leaves the room: "leave" to the relay, and no more attempts.
    void close();
    // A relay error: its French text in `lastError`; six codes end the session.
    void handleError(const QString& code, const std::optional<QString>& message);
    // The French text of a relay error code.
    static QString errorText(const QString& code, const std::optional<QString>& message);
    // A text of the relay's own, on one line and cut after kRelayMessageLimit.
    static QString shortRelayText(const QString& text);

    // On the current transport; nothing without one. True when it went to one.
    bool send(const SessionMessage& message);
    void sendText(const QString& text);
    void sendDictionary(const QString& type, const QJsonObject& fields);
    void sendStatus(const QJsonObject& fields);

signals:
    // The relay seated this member; the connection's own part is done.
    void joined(const lisorel::SessionMessage& message);
    // Every other message the connection does not handle itself.
    void received(const lisorel::SessionMessage& message);
    // Call signalling for this member's page: an object or an array.
    void rtcReceived(const QString& from, const QJsonValue& data);
    // The room is left or the séance ended: code and members are gone, the
    // state is not yet idle or failed. What the room had open closes here.
    void roomLeft();

private:
    double now() const { return m_services.clock.mediaTime(); }
    void openTransport(const QUrl& url);
    void transportDidOpen();
    void transportDidReceive(const QString& text);
    void transportDidClose(const std::optional<QString>& reason);
    // True when the frame was an "rtc" one and has been dealt with.
    bool takeRtcFrame(const QString& text);
    void handle(const SessionMessage& message);
    void handleJoined(const SessionMessage& message);
    void scheduleReconnect();
    void endSession(const QString& text);
    // Timers and transport stop, the room is forgotten; `state` comes last.
    void leaveRoom(const State& state);

    Services m_services;
    TransportFactory m_makeTransport;
    // What this client calls itself to the relay, never told to anyone else: with
    // it a reconnection takes its place back, from whatever address.
    const QString m_clientID;
    std::shared_ptr<SessionTransport> m_transport;
    bool m_pendingCreate = false;
    bool m_userLeft = false;
    int m_reconnectAttempt = 0;
    // When the current connection got its "joined" (media time).
    std::optional<double> m_joinedAt;
    // A "joined" came for the room of the last connect.
    bool m_roomReached = false;
    WorkItem m_reconnect;
    Timer m_joinDeadline;
};

} // namespace lisorel
