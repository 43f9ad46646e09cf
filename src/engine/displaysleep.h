#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lisorel {

// Keeps the display from sleeping while at least one reading engine runs, through
// the session's org.freedesktop.ScreenSaver service. Every running engine holds
// it once (DisplayAwakeHold); it is released when the last holder lets go, so
// closing one of two reading windows keeps the other's display awake. Without a
// session bus or a screen-saver service nothing happens and nothing is shown;
// a failed request is tried again by the next holder. Main thread only.
class DisplaySleepInhibitor final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
    static constexpr const char* kApplicationName = "Lisorel";
    static constexpr const char* kReason = "Lecture du lisorel";

    explicit DisplaySleepInhibitor(QDBusConnection connection = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~DisplaySleepInhibitor() override;

    void acquire();
    void release();

    int holders() const { return m_holders; }
    // True while the service has given us a cookie that we have not handed back.
    bool isInhibiting() const { return m_state == State::Held; }
    // True while an Inhibit call awaits its answer.
    bool isRequesting() const { return m_state == State::Requesting; }

    static DisplaySleepInhibitor& shared();

signals:
    void inhibitingChanged(bool inhibiting);

private:
    enum class State { Idle, Requesting, Held };
    void request(int pathIndex);
    void onInhibitReply(int pathIndex, bool ok, uint cookie);
    void unInhibit();
    void setState(State state);

    QDBusConnection m_connection;
    int m_holders = 0;
    State m_state = State::Idle;
    uint m_cookie = 0;
    QString m_path;
};

// One holder of the display-awake assertion: taken at construction, given back at
// destruction or reset(). Movable, so an engine keeps it as a member.
class DisplayAwakeHold {
public:
    DisplayAwakeHold() = default;
    explicit DisplayAwakeHold(DisplaySleepInhibitor& inhibitor);
    ~DisplayAwakeHold() { reset(); }
    DisplayAwakeHold(DisplayAwakeHold&& other) noexcept : m_inhibitor(other.m_inhibitor) { other.m_inhibitor = nullptr; }
    DisplayAwakeHold& operator=(DisplayAwakeHold&& other) noexcept;
    DisplayAwakeHold(const DisplayAwakeHold&) = delete;
    DisplayAwakeHold& operator=(const DisplayAwakeHold&) = delete;

    bool isHeld() const { return m_inhibitor != nullptr; }
    void reset();

private:
    DisplaySleepInhibitor* m_inhibitor = nullptr;
};

// Takes the process's display-awake assertion for one running engine.
[[nodiscard]] DisplayAwakeHold keepDisplayAwake();

} // namespace lisorel
