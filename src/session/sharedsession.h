#pragma once

#include "base/observableproperty.h"
#include "base/playbacksync.h"
#include "base/services.h"
#include "script/sharedscript.h"
#include "session/sessioncall.h"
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
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <list>
#include <optional>

namespace lisorel {

// The shared reading session ("séance"), one per process, as the rest of the
// program sees it. It holds the room's and the local script, what the room last
// said about voice, position and playback, and the notices; its parts hold the
// rest and are reached through it: SessionConnection (the settings, the relay,
// the room and its members), SharedRecording (the recording for all and the
// reading screens that answer it), SessionCall (the call, the témoin and its
// wish). What the room asks of the reading screens, the main windows and the
// call page comes out as signals, which each of them connects with itself as
// context. Main thread only; every observable property notifies only on a real
// change.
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
    using TemoinLink = SessionCall::TemoinLink;

    static constexpr double kReadingCheckSeconds = 0.5;
    // The oldest a room's playback can be told to be: a day, longer than any reading.
    static constexpr double kLongestPlaybackAge = 24 * 3600;
    static constexpr qint64 kLongestCountdown = SharedRecording::kLongestCountdown;
    static constexpr double kRecordPrepareTimeout = SharedRecording::kRecordPrepareTimeout;
    static constexpr double kNoticeSeconds = 4.0;
    static constexpr double kCallIssueInterval = SessionCall::kCallIssueInterval;
    static constexpr int kRefusalMessageLimit = SharedRecording::kRefusalMessageLimit;
    // Above this a "script" would not reach the others (their transports accept
    // 2 MiB): it is not sent at all.
    static constexpr qint64 kMaxScriptMessageBytes = 2'000'000;
    static constexpr int kTemoinsPerMinute = SessionCall::kTemoinsPerMinute;
    static constexpr int kTemoinsPerRoom = SessionCall::kTemoinsPerRoom;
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
    static constexpr QLatin1StringView temoinWantedKey = SessionCall::temoinWantedKey;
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
    bool temoinWanted() const { return m_call.temoinWanted(); }
    bool setTemoinWanted(bool wanted) { return m_call.setTemoinWanted(wanted); }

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
    LISOREL_READONLY_PROPERTY(std::optional<SharedScript>, roomScript, RoomScript)
    LISOREL_PROPERTY_WITHOUT_SETTER(std::optional<SharedScript>, localScript, LocalScript)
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
    // The reading screen records the playback it sends itself.
    LISOREL_PROPERTY(RoomState, room, Room)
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

    // --- Call and témoin (a SessionCall). The call page, the call panel and
    // the témoin recording build on these.
    bool inCall() const { return m_call.inCall(); }
    void setInCall(bool on) { m_call.setInCall(on); }
    bool callPanelOpen() const { return m_call.callPanelOpen(); }
    void setCallPanelOpen(bool open) { m_call.setCallPanelOpen(open); }
    const std::optional<QUuid>& callWindow() const { return m_call.callWindow(); }
    void offerCallWindow(const QUuid& window) { m_call.offerCallWindow(window); }
    void withdrawCallWindow(const QUuid& window) { m_call.withdrawCallWindow(window); }
    using CallPageRegistration = SessionCall::CallPageRegistration;
    [[nodiscard]] CallPageRegistration registerCallPage() { return m_call.registerCallPage(); }
    bool hasCallPage() const { return m_call.hasCallPage(); }
    const std::optional<TemoinLink>& lastTemoin() const { return m_call.lastTemoin(); }
    const std::optional<QString>& temoinStatus() const { return m_call.temoinStatus(); }
    void setTemoinStatus(const std::optional<QString>& status) { m_call.setTemoinStatus(status); }
    bool temoinOn() const { return m_call.temoinOn(); }
    void setTemoinOn(bool on) { m_call.setTemoinOn(on); }
    const std::optional<QString>& temoinRefusal() const { return m_call.temoinRefusal(); }
    void temoinRefused(const std::optional<QString>& name) { m_call.temoinRefused(name); }
    static QString temoinTakenText(const std::optional<QString>& name) { return SessionCall::temoinTakenText(name); }
    std::optional<QString> temoinHolder() const { return m_call.temoinHolder(); }
    void sendRtc(const QString& to, const QString& payload) { m_call.sendRtc(to, payload); }
    void noteCallIssue(const QString& peer, const QString& text) { m_call.noteCallIssue(peer, text); }
    const QHash<QString, QDateTime>& callIssuesNoted() const { return m_call.callIssuesNoted(); }
    QString temoinPageURL(const QString& token) const { return m_call.temoinPageURL(token); }
    void temoinUploaded(const QString& token, const std::optional<QString>& owner,
                        const std::optional<QDateTime>& expiry)
    {
        m_call.temoinUploaded(token, owner, expiry);
    }
    bool startTemoin(const QString& title, const QString& person, const QString& text, std::function<qint64()> position)
    {
        return m_call.startTemoin(title, person, text, std::move(position));
    }
    void stopTemoin() { m_call.stopTemoin(); }
    bool temoinFilmed() const { return m_call.temoinFilmed(); }
    QList<SessionMember> othersInCall() const { return m_call.othersInCall(); }
    bool temoinInProgress() const { return m_call.temoinInProgress(); }

    // --- Notices shown by every main window.
    LISOREL_PROPERTY(std::optional<QString>, notice, Notice)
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
    void lastErrorChanged();
    void pendingRecordStartChanged();
    void pendingRecordPrepareChanged();
    void iceServersChanged();
    void inCallChanged();
    void callPanelOpenChanged();
    void callWindowChanged();
    void lastTemoinChanged();
    void localRecordingChanged();
    void temoinStatusChanged();
    void temoinOnChanged();
    void temoinRefusalChanged();

private:
    bool isConnected() const { return m_connection.isConnected(); }
    bool scriptsMatch() const { return scriptMatch().kind == ScriptMatch::Kind::Same; }
    double now() const { return m_services.clock.mediaTime(); }
    // The room is left or the séance ended: what it had open closes with it.
    void forgetRoom();

    // Received messages.
    void handle(const SessionMessage& message);
    void handleJoined(const SessionMessage& message);
    void handlePosition(const SessionMessage& message);
    void handlePlayback(const SessionMessage& message);
    void handleScript(const SessionMessage& message);

    // Positions and recording bookkeeping.
    void startReadingWatch();
    void updateReading();

    Services m_services;
    SessionConnection m_connection;
    SharedRecording m_recording;
    SessionCall m_call;

    SyncArbiter m_arbiter;
    Timer m_readingWatch;
    bool m_reportedReading = false;
    // One timer per notice shown, so that each clears only its own text.
    std::list<Timer> m_noticeTimers;
};

} // namespace lisorel
