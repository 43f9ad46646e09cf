#pragma once

#include "base/observableproperty.h"
#include "base/services.h"
#include "session/registration.h"
#include "session/sessionmessage.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lisorel {

class SessionConnection;

// The recording for all of a séance: one member prepares every computer of the
// room, starts them together after a countdown once all are ready, and any
// member stops them all. It goes to the reading screens shown here, or waits
// for one. Main thread only.
class SharedRecording final : public QObject {
    Q_OBJECT
public:
    // The recording for all this member started and is waiting answers for.
    struct PrepState {
        QString id;
        QSet<QString> waiting;
        int countdown = 3;
        bool operator==(const PrepState&) const = default;
    };

    // A received countdown is at most this many seconds.
    static constexpr qint64 kLongestCountdown = 60;
    static constexpr double kRecordPrepareTimeout = 60;
    static constexpr int kRefusalMessageLimit = 200;

    // Held by a reading screen while it is shown (registerScreen). While no
    // screen holds one, a recording for all waits here (pendingRecordPrepare,
    // pendingRecordStart); otherwise the screen shown first of those still
    // shown answers it, so that a preparation, its start and its cancellation
    // reach the same screen even when another one opens meanwhile. A stop
    // reaches every shown screen.
    class ScreenRegistration : public Registration<SharedRecording> {
    public:
        ScreenRegistration() = default;

        // This screen is the one that answers a recording for all.
        bool answersRecordings() const { return isHeld() && owner().isAnsweringScreen(id()); }

    private:
        friend class SharedRecording;
        ScreenRegistration(SharedRecording* recording, quint64 id) : Registration(recording, id) {}
    };

    // Speaks to the room through `connection`, which outlives it.
    SharedRecording(Services services, SessionConnection& connection, QObject* parent = nullptr);

    [[nodiscard]] ScreenRegistration registerScreen();
    bool hasShownScreen() const { return !m_shownScreens.empty(); }
    LISOREL_PROPERTY(std::optional<int>, pendingRecordStart, PendingRecordStart)
    LISOREL_PROPERTY(std::optional<QString>, pendingRecordPrepare, PendingRecordPrepare)
    const std::optional<PrepState>& prepState() const { return m_prepState; }
    // Start (true) or stop (false) a recording on every computer of the room.
    void requestRecordAll(bool start, int countdown = 3);
    // The reading screen's answer to a preparation.
    void replyPrepare(const QString& prep, bool ok, const QString& message);
    // A "record" message, only while connected.
    void sendRecord(QJsonObject fields);
    // A take is being recorded here; a change while connected is told to the room.
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, localRecording, LocalRecording, false)
    void setLocalRecording(bool recording);
    // A "record" message from the room.
    void handleRecord(const SessionMessage& message);

signals:
    // To the answering screen (answersRecordings), the stop to every shown screen.
    void recordPrepareRequested(const QString& prep);
    void recordStartRequested(int countdown);
    void recordWaiting(const QStringList& names);
    void recordCancelled(const QString& message);
    void recordStopRequested();
    // A preparation or a start arrived while no reading screen was shown; it
    // waits in pendingRecordPrepare or pendingRecordStart.
    void recordRequestedOutsidePrompter();

private:
    void handleRecordReply(const SessionMessage& message);
    // The room is left: what waited here goes.
    void forgetRoom();
    void clearPrep();
    void prepTimedOut(const QString& id);
    QStringList namesOf(const QSet<QString>& ids) const;
    friend class Registration<SharedRecording>;
    void releaseRegistration(quint64 id);
    bool isAnsweringScreen(quint64 id) const { return !m_shownScreens.empty() && m_shownScreens.front() == id; }

    Services m_services;
    SessionConnection& m_connection;
    std::optional<PrepState> m_prepState;
    WorkItem m_prepTimeout;
    // The registrations of the shown reading screens, in the order they were taken.
    std::vector<quint64> m_shownScreens;
    quint64 m_lastScreen = 0;
};

} // namespace lisorel
