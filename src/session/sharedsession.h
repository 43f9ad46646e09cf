#pragma once

#include "base/observable.h"
#include "base/playbacksync.h"
#include "base/senderbudget.h"
#include "base/services.h"
#include "script/sharedscript.h"
#include "session/sessionconnection.h"
#include "session/sessionmessage.h"
#include "session/sessiontransport.h"
#include "session/sharedrecording.h"
#include "session/syncarbiter.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

// The shared reading session ("séance"), one per process: its settings (server,
// name, the témoin wish), the connection to the relay and its room (a
// SessionConnection), the room's and the local script, what the room last said about voice, position and
// playback, the recording for all, the call and témoin flags. What the room asks
// of the reading screens, the main windows and the call page comes out as
// signals, which each of them connects with itself as context. Main thread only;
// every observable property notifies only on a real change.
class SharedSession final : public QObject {
    Q_OBJECT
public:
    using State = SessionConnection::State;

    // What the room last said.
    struct RoomState {
        std::optional<bool> voice{};
        std::optional<qint64> word{};
        std::optional<PlaybackSync> playback{};
        std::optional<QDateTime> playbackAt{};
        bool operator==(const RoomState&) const = default;
    };

    // The local script against the room's: positions and playback are followed
    // only on `Same`.
    struct ScriptMatch {
        enum class Kind { None, Same, Different };
        Kind kind = Kind::None;
        QString senderName; // the room script's sender, for `Different`
        bool operator==(const ScriptMatch&) const = default;
    };

    using PrepState = SharedRecording::PrepState;

    // The last témoin link received or given.
    struct TemoinLink {
        QString url;
        QString from;
        QDateTime at;
        bool operator==(const TemoinLink&) const = default;
    };

    static constexpr double kReadingCheckSeconds = 0.5;
    // The oldest a room's playback can be told to be: a day, longer than any reading.
    static constexpr double kLongestPlaybackAge = 24 * 3600;
    static constexpr qint64 kLongestCountdown = SharedRecording::kLongestCountdown;
    static constexpr double kRecordPrepareTimeout = SharedRecording::kRecordPrepareTimeout;
    static constexpr double kNoticeSeconds = 4.0;
    static constexpr double kCallIssueInterval = 60;
    static constexpr int kRefusalMessageLimit = SharedRecording::kRefusalMessageLimit;
    // Above this a "script" would not reach the others (their transports accept
    // 2 MiB): it is not sent at all.
    static constexpr qint64 kMaxScriptMessageBytes = 2'000'000;
    // Témoins heard from one member within a minute; each becomes a library
    // entry, so a member cannot flood the library.
    static constexpr int kTemoinsPerMinute = 10;
    // Témoins one room may add to the library in this run, whoever announced
    // them: a member joining again under new ids is heard as new members.
    static constexpr int kTemoinsPerRoom = 100;
    static constexpr double kJoinSeconds = SessionConnection::kJoinSeconds;
    static constexpr qsizetype kRelayMessageLimit = SessionConnection::kRelayMessageLimit;
    static constexpr double kSteadyConnectionSeconds = SessionConnection::kSteadyConnectionSeconds;

    // Held by a reading screen while it is shown (registerScreen).
    using ScreenRegistration = SharedRecording::ScreenRegistration;

    // `myID` is the id this client starts with, and the secret it gives the
    // relay on every connection; `makeTransport` gives a new transport for
    // every connection attempt.
    SharedSession(Services services, QString myID, TransportFactory makeTransport, QObject* parent = nullptr);
    ~SharedSession() override;

    static QString defaultServerURL() { return SessionConnection::defaultServerURL(); }
    static QString firstNameOf(const QString& fullName) { return SessionConnection::firstNameOf(fullName); }
    static QString defaultDisplayName() { return SessionConnection::defaultDisplayName(); }

    // --- Settings, written on every assignment.
    static constexpr QLatin1StringView serverURLKey = SessionConnection::serverURLKey;
    static constexpr QLatin1StringView displayNameKey = SessionConnection::displayNameKey;
    // The user's wish to film the call's témoin, shown by every témoin switch.
    static constexpr QLatin1StringView temoinWantedKey{"call.temoin"};
    const QString& serverURL() const { return m_connection.serverURL(); }
    void setServerURL(const QString& url) { m_connection.setServerURL(url); }
    // The web server of that relay: the call page, the témoin service and the
    // témoin page are taken from there (the build's server when the address is
    // no relay's).
    QUrl webServer() const { return m_connection.webServer(); }
    // The call page on that server.
    QUrl callPageURL() const;
    const QString& displayName() const { return m_connection.displayName(); }
    void setDisplayName(const QString& name) { m_connection.setDisplayName(name); }
    bool temoinWanted() const { return m_temoinWanted; }
    // Refused (false, and the wish off) while connected when another member
    // films the témoin. While a window can host the call, the member's témoin
    // flag follows the wish, and a wish made while connected opens the call.
    bool setTemoinWanted(bool wanted);

    // --- Connection and room.
    const State& state() const { return m_connection.state(); }
    const std::optional<QString>& roomCode() const { return m_connection.roomCode(); }
    const QList<SessionMember>& members() const { return m_connection.members(); }
    const QString& myID() const { return m_connection.myID(); }
    const std::optional<QString>& lastError() const { return m_connection.lastError(); }
    const QList<IceServer>& iceServers() const { return m_connection.iceServers(); }

    // Leaves any room, then opens a connection that creates a room (no code) or
    // joins the one with this code.
    void connect(const std::optional<QString>& code = std::nullopt);
    // Joins the room whose code the user typed: upper-cased, letters and digits
    // only; nothing at all when nothing is left.
    void join(const QString& typedCode);
    void leave();
    // A relay error: its French text in `lastError`; six codes end the session.
    void handleError(const QString& code, const std::optional<QString>& message)
    {
        m_connection.handleError(code, message);
    }
    static QString errorText(const QString& code, const std::optional<QString>& message)
    {
        return SessionConnection::errorText(code, message);
    }
    static QString shortRelayText(const QString& text) { return SessionConnection::shortRelayText(text); }

    // --- Scripts.
    const std::optional<SharedScript>& roomScript() const { return m_roomScript; }
    const std::optional<SharedScript>& localScript() const { return m_localScript; }
    // Announces the text this computer works on; pushed to the room by the push
    // rule. `isEdit`: the call carries an edit made here.
    void setLocalScript(const QString& text, const std::optional<QString>& title, const std::optional<QString>& doc,
                        const std::optional<QString>& rtf, bool isEdit);
    bool shouldPushLocalScript(const SharedScript& script, bool isEdit) const;
    // Makes the script the room's in this member's name and sends it.
    void shareScript(SharedScript script);
    // Hands the room script out again (roomScriptReceived), as if it had just arrived.
    void adoptRoomScript();
    QString roomScriptSenderName() const;
    ScriptMatch scriptMatch() const;

    // --- Positions and playback.
    const RoomState& room() const { return m_room; }
    // The reading screen records the playback it sends itself.
    void setRoom(const RoomState& room);
    void sendVoicePosition(qint64 word, int hits);
    void sendManualPosition(qint64 word);
    // `room` with the playback's elapsed time brought up to now.
    RoomState roomSnapshot() const;
    const SyncArbiter& arbiter() const { return m_arbiter; }
    bool reportedReading() const { return m_reportedReading; }

    // --- Reading screens and the recording for all (a SharedRecording).
    [[nodiscard]] ScreenRegistration registerScreen() { return m_recording.registerScreen(); }
    bool hasShownScreen() const { return m_recording.hasShownScreen(); }
    const std::optional<int>& pendingRecordStart() const { return m_recording.pendingRecordStart(); }
    void setPendingRecordStart(const std::optional<int>& countdown) { m_recording.setPendingRecordStart(countdown); }
    const std::optional<QString>& pendingRecordPrepare() const { return m_recording.pendingRecordPrepare(); }
    void setPendingRecordPrepare(const std::optional<QString>& prep) { m_recording.setPendingRecordPrepare(prep); }
    const std::optional<PrepState>& prepState() const { return m_recording.prepState(); }
    void requestRecordAll(bool start, int countdown = 3) { m_recording.requestRecordAll(start, countdown); }
    void replyPrepare(const QString& prep, bool ok, const QString& message)
    {
        m_recording.replyPrepare(prep, ok, message);
    }
    void sendRecord(QJsonObject fields) { m_recording.sendRecord(std::move(fields)); }
    bool localRecording() const { return m_recording.localRecording(); }
    void setLocalRecording(bool recording) { m_recording.setLocalRecording(recording); }

    // --- Call and témoin. The call page, the call panel and the témoin recording
    // build on these.
    bool inCall() const { return m_inCall; }
    void setInCall(bool on);
    bool callPanelOpen() const { return m_callPanelOpen; }
    void setCallPanelOpen(bool open);
    // The main window that hosts the call panel: the first of those offered
    // that is still open. A window offers itself each time it is shown, which
    // also sets the member's témoin flag from the wish, and withdraws when it
    // closes; the next one offered then takes over.
    const std::optional<QUuid>& callWindow() const { return m_callWindow; }
    void offerCallWindow(const QUuid& window);
    void withdrawCallWindow(const QUuid& window);
    // Held by the call page the session talks to (registerCallPage): the one
    // registered last, until it lets go. rtcReceived and messageForCallPage are
    // meant for it alone; without one, relay signalling is answered as lost.
    class CallPageRegistration {
    public:
        CallPageRegistration() = default;
        CallPageRegistration(CallPageRegistration&& other) noexcept;
        CallPageRegistration& operator=(CallPageRegistration&& other) noexcept;
        ~CallPageRegistration() { release(); }

        // This page is the one the session talks to.
        bool isSessionPage() const;
        // The session has no call page any more when this one was it.
        void release();

    private:
        friend class SharedSession;
        CallPageRegistration(SharedSession* session, quint64 id) : m_session(session), m_id(id) {}
        QPointer<SharedSession> m_session;
        quint64 m_id = 0;
    };
    [[nodiscard]] CallPageRegistration registerCallPage();
    bool hasCallPage() const { return m_callPage != 0; }
    const std::optional<TemoinLink>& lastTemoin() const { return m_lastTemoin; }
    const std::optional<QString>& temoinStatus() const { return m_temoinStatus; }
    // The call page reports how its témoin goes.
    void setTemoinStatus(const std::optional<QString>& status);
    // This member's témoin flag, told to the relay; refused while another
    // member films it.
    bool temoinOn() const { return m_temoinOn; }
    void setTemoinOn(bool on);
    const std::optional<QString>& temoinRefusal() const { return m_temoinRefusal; }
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

    // --- Notices shown by every main window.
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(const std::optional<QString>& notice);
    // Shows a notice and clears it 4 s later unless another replaced it.
    void showNotice(const QString& text);

    // --- Queries.
    QString statusText() const;
    // The name sent to the relay: the display name trimmed, or "Invité".
    QString effectiveName() const { return m_connection.effectiveName(); }
    std::optional<QString> memberName(const std::optional<QString>& id) const { return m_connection.memberName(id); }

    // --- Sending.
    void send(const SessionMessage& message);
    void sendStatus(const QJsonObject& fields) { m_connection.sendStatus(fields); }

signals:
    // --- For the reading screens, only with the room's own script.
    void followPosition(qint64 word);
    void playbackReceived(const lisorel::PlaybackSync& playback);
    void voiceModeReceived(bool voice);
    // --- The recording for all: to the answering screen (answersRecordings),
    // the stop to every shown screen.
    void recordPrepareRequested(const QString& prep);
    void recordStartRequested(int countdown);
    void recordWaiting(const QStringList& names);
    void recordCancelled(const QString& message);
    void recordStopRequested();
    // A preparation or a start arrived while no reading screen was shown; it
    // waits in pendingRecordPrepare or pendingRecordStart.
    void recordRequestedOutsidePrompter();
    // --- For the main windows and the library.
    void roomScriptReceived(const lisorel::SharedScript& script, const QString& senderName);
    void temoinAvailable(const QString& token, const std::optional<QString>& owner,
                         const std::optional<QDateTime>& expiry, const QString& name);
    // --- For the call page (registerCallPage): a peer's signalling as compact
    // JSON, and a message (JSON text) to post to the page.
    void rtcReceived(const QString& from, const QString& data);
    void messageForCallPage(const QString& json);
    // Each refusal of the témoin, with its text (temoinRefusal), also when the
    // text is the one already held.
    void temoinTaken(const QString& refusal);

    // --- Property changes.
    void serverURLChanged();
    void temoinWantedChanged();
    void displayNameChanged();
    void stateChanged();
    void roomCodeChanged();
    void membersChanged();
    void myIDChanged();
    void roomScriptChanged();
    void localScriptChanged();
    void lastErrorChanged();
    void roomChanged();
    void pendingRecordStartChanged();
    void pendingRecordPrepareChanged();
    void iceServersChanged();
    void inCallChanged();
    void callPanelOpenChanged();
    void callWindowChanged();
    void noticeChanged();
    void lastTemoinChanged();
    void localRecordingChanged();
    void temoinStatusChanged();
    void temoinOnChanged();
    void temoinRefusalChanged();

private:
    template <class T, class U>
    void assign(T& field, U&& value, void (SharedSession::*changed)())
    {
        if (assignChanged(field, std::forward<U>(value)))
            emit(this->*changed)();
    }
    bool isConnected() const { return m_connection.isConnected(); }
    bool scriptsMatch() const { return scriptMatch().kind == ScriptMatch::Kind::Same; }
    double now() const { return m_services.clock.mediaTime(); }
    // The room is left or the séance ended: what it had open closes with it.
    void forgetRoom();

    // Received messages.
    void handleRtc(const QString& from, const QJsonValue& data);
    void handle(const SessionMessage& message);
    void handleJoined(const SessionMessage& message);
    void handlePosition(const SessionMessage& message);
    void handlePlayback(const SessionMessage& message);
    void handleScript(const SessionMessage& message);
    void handleTemoin(const SessionMessage& message);

    // Positions and recording bookkeeping.
    void startReadingWatch();
    void updateReading();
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
    // After "joined": the link of a témoin uploaded while the relay was away, when
    // this is still its room.
    void announceHeldTemoin();

    Services m_services;
    SessionConnection m_connection;
    SharedRecording m_recording;

    std::optional<SharedScript> m_roomScript;
    std::optional<SharedScript> m_localScript;
    RoomState m_room;
    bool m_inCall = false;
    bool m_callPanelOpen = false;
    std::optional<QUuid> m_callWindow;
    // The windows offered to host the call, in the order offered.
    QList<QUuid> m_callWindows;
    std::optional<QString> m_notice;
    std::optional<TemoinLink> m_lastTemoin;
    std::optional<QString> m_temoinStatus;

    SyncArbiter m_arbiter;
    Timer m_readingWatch;
    bool m_reportedReading = false;
    bool m_temoinWanted = false;
    bool m_temoinOn = false;
    std::optional<QString> m_temoinRefusal;
    // Posts the reading position to the call page while a témoin runs.
    Timer m_temoinPositions;
    // A témoin uploaded while the relay could not be told, and the room it was
    // filmed in: announced at the next "joined" of that room.
    std::optional<std::pair<QString, std::optional<QString>>> m_heldTemoin;
    SenderBudget m_temoinBudget{kTemoinsPerMinute, 60};
    QHash<QString, int> m_temoinsByRoom;
    QHash<QString, QDateTime> m_callIssuesNoted;
    // One timer per notice shown, so that each clears only its own text.
    std::list<Timer> m_noticeTimers;
    // The registration of the call page the session talks to, 0 without one.
    quint64 m_callPage = 0;
    quint64 m_lastCallPage = 0;
};

} // namespace lisorel
