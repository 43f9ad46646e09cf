#pragma once

#include "base/clock.h"
#include "engine/frameclock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace lisorel {

// The frame clock of the reading window: a precise timer paced at the refresh
// rate of the screen the window is on (following it when it moves to another
// screen), with deadlines kept on a fixed grid so that rounding to whole
// milliseconds does not drift the rate. `now` is the injected clock's media time.
class QtFrameClock final : public QObject, public FrameClock {
    Q_OBJECT
public:
    // Refresh rate used when the screen reports none.
    static constexpr double kFallbackRate = 60.0;

    explicit QtFrameClock(QWindow* window = nullptr, Clock& clock = SystemClock::shared(),
                          QObject* parent = nullptr);
    ~QtFrameClock() override;

    void start(Callback callback) override;
    void stop() override;

    bool isRunning() const { return m_delivery.isActive(); }
    // Seconds between two frames at the current screen's rate.
    double period() const { return m_period; }

    // The frame period for a reported refresh rate (non-positive or absurd → 60 Hz).
    static double periodForRate(double rate);

private:
    void updatePeriod();
    void armNext();
    void onTimer();

    QPointer<QWindow> m_window;
    Clock& m_clock;
    QTimer m_timer;
    FrameDelivery m_delivery;
    double m_period = 1.0 / kFallbackRate;
    double m_nextDeadline = 0;
    // Bumped by every start and stop, so a frame cut short by a restart is not rescheduled twice.
    unsigned m_generation = 0;
};

} // namespace lisorel
