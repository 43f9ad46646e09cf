#pragma once

#include "base/observableproperty.h"
#include "base/senderbudget.h"
#include "base/services.h"
#include "session/registration.h"
#include "session/sessionmessage.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace lisorel {

class SessionConnection;

// The séance's side of the video call and of the témoin: the member's call and
// témoin flags told to the relay, the main window that hosts the call panel,
// call signalling between this member's page and the others', one témoin
// holder at a time, and the témoin links given and received. Main thread only.
class SessionCall final : public QObject {
    Q_OBJECT
public:
    // The last témoin link received or given.
    struct TemoinLink {
        QString url;
        QString from;
        QDateTime at;
        bool operator==(const TemoinLink&) const = default;
    };

    static constexpr double kCallIssueInterval = 60;
    // Témoins heard from one member within a minute; each becomes a library
    // entry, so a member cannot flood the library.
    static constexpr int kTemoinsPerMinute = 10;
    // Témoins one room may add to the library in this run, whoever announced
    // them: a member joining again under new ids is heard as new members.
    static constexpr int kTemoinsPerRoom = 100;
    // The user's wish to film the call's témoin, shown by every témoin switch.
    static constexpr QLatin1StringView temoinWantedKey{"call.temoin"};

    // Held by the call page the session talks to (registerCallPage): the one
    // registered last, until it lets go. rtcReceived and messageForCallPage are
    // meant for it alone; without one, relay signalling is answered as lost.
    // Released, the session has no call page any more when this one was it.
    class CallPageRegistration : public Registration<SessionCall> {
    public:
        CallPageRegistration() = default;

        // This page is the one the session talks to.
        bool isSessionPage() const { return isHeld() && owner().m_callPage == id(); }

    private:
        friend class SessionCall;
        CallPageRegistration(SessionCall* call, quint64 id) : Registration(call, id) {}
    };

    // Speaks to the room through `connection`, which outlives it.
    SessionCall(Services services, SessionConnection& connection, QObject* parent = nullptr);

    LISOREL_PROPERTY_WITHOUT_SETTER(bool, inCall, InCall, false)
    void setInCall(bool on);
    LISOREL_PROPERTY(bool, callPanelOpen, CallPanelOpen, false)
    // The main window that hosts the call panel: the first of those offered
    // that is still open. A window offers itself each time it is shown, which
    // also sets the member's témoin flag from the wish, and withdraws when it
    // closes; the next one offered then takes over.
    LISOREL_READONLY_PROPERTY(std::optional<QUuid>, callWindow, CallWindow)
    void offerCallWindow(const QUuid& window);
    void withdrawCallWindow(const QUuid& window);
    [[nodiscard]] CallPageRegistration registerCallPage();
    bool hasCallPage() const { return m_callPage != 0; }

    LISOREL_PROPERTY_WITHOUT_SETTER(bool, temoinWanted, TemoinWanted, false)
    // Refused (false, and the wish off) while connected when another member
    // films the témoin. While a window can host the call, the member's témoin
    // flag follows the wish, and a wish made while connected opens the call.
    bool setTemoinWanted(bool wanted);
    LISOREL_READONLY_PROPERTY(std::optional<TemoinLink>, lastTemoin, LastTemoin)
    // The call page reports how its témoin goes.
    LISOREL_PROPERTY(std::optional<QString>, temoinStatus, TemoinStatus)
    // This member's témoin flag, told to the relay; refused while another
    // member films it.
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, temoinOn, TemoinOn, false)
    void setTemoinOn(bool on);
    LISOREL_READONLY_PROPERTY(std::optional<QString>, temoinRefusal, TemoinRefusal)
    // Another member already films the témoin: the flag and the wish go off
    // once both texts (refusal and status) are set.
    void temoinRefused(const std::optional<QString>& name);
    // "🎞 Léa filme déjà le témoin : une seule personne à la fois." ("Quelqu'un" without a name).
    static QString temoinTakenText(const std::optional<QString>& name);
    // The name of the first other member whose témoin flag is on.
    std::optional<QString> temoinHolder() const;
    // A call-signalling payload (JSON text) for another member's page.
    void sendRtc(const QString& to, const QString& payload);
    // A message for that peer's page was lost here: tell it, once a minute per text.
    void noteCallIssue(const QString& peer, const QString& text);
    const QHash<QString, QDateTime>& callIssuesNoted() const { return m_callIssuesNoted; }
    // The témoin page of a témoin id on the relay's web server.
    QString temoinPageURL(const QString& token) const;
    // The local call page uploaded its témoin: the link for everyone, the
    // library entry for this computer. An id that is not one changes nothing.
    void temoinUploaded(const QString& token, const std::optional<QString>& owner,
                        const std::optional<QDateTime>& expiry);
    // A local take starts: the call page films the call, told the reading
    // position every second. False without the call or a page.
    bool startTemoin(const QString& title, const QString& person, const QString& text,
                     std::function<qint64()> position);
    // A local take stops: the page stops filming (whether or not it was).
    void stopTemoin();
    // From a témoin's start until its take stops or its page leaves the call.
    bool temoinFilmed() const { return m_temoinPositions.isActive(); }
    // The other members in the call, in member order.
    QList<SessionMember> othersInCall() const;
    // This member wants the témoin, or some member of the room films it.
    bool temoinInProgress() const;

    // After "joined": the call and témoin flags, off as well as on.
    void tellFlags();
    // After "joined": the link of a témoin uploaded while the relay was away, when
    // this is still its room.
    void announceHeldTemoin();
    // A "temoin" message from the room: another member's link.
    void handleTemoin(const SessionMessage& message);

signals:
    void temoinAvailable(const QString& token, const std::optional<QString>& owner,
                         const std::optional<QDateTime>& expiry, const QString& name);
    // For the call page (registerCallPage): a peer's signalling as compact
    // JSON, and a message (JSON text) to post to the page.
    void rtcReceived(const QString& from, const QString& data);
    void messageForCallPage(const QString& json);
    // Each refusal of the témoin, with its text (temoinRefusal), also when the
    // text is the one already held.
    void temoinTaken(const QString& refusal);

private:
    template <class T, class U>
    void assign(T& field, U&& value, void (SessionCall::*changed)())
    {
        if (assignProperty(field, T(std::forward<U>(value))))
            emit(this->*changed)();
    }
    friend class Registration<SessionCall>;
    void releaseRegistration(quint64 id);
    void handleRtc(const QString& from, const QJsonValue& data);
    // The room is left: the call ends and the témoin's news belonged to it.
    void forgetRoom();
    void sendTemoinStatus(bool on);
    // Stores the wish and, while a window hosts the call, lets the flag follow it.
    void followTemoinWish(bool wanted);
    // Refuses switching the témoin on while another member films it: true when refused.
    bool refuseTemoinIfTaken(bool on);
    // The call window is the first window still offering to host the call.
    void updateCallWindow();
    // Connected with the wish on: the call opens, for its page to film the témoin.
    void openCallForTemoin();
    // Gives the room a témoin's link; true when it went on an open connection.
    bool announceTemoin(const QString& token);

    Services m_services;
    SessionConnection& m_connection;
    // The windows offered to host the call, in the order offered.
    QList<QUuid> m_callWindows;
    // The registration of the call page the session talks to, 0 without one.
    quint64 m_callPage = 0;
    quint64 m_lastCallPage = 0;
    // Posts the reading position to the call page while a témoin runs.
    Timer m_temoinPositions;
    // A témoin uploaded while the relay could not be told, and the room it was
    // filmed in: announced at the next "joined" of that room.
    std::optional<std::pair<QString, std::optional<QString>>> m_heldTemoin;
    SenderBudget m_temoinBudget{kTemoinsPerMinute, 60};
    QHash<QString, int> m_temoinsByRoom;
    QHash<QString, QDateTime> m_callIssuesNoted;
};

} // namespace lisorel
