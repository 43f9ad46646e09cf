#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace lisorel::bench {

// The longest time the event loop went without turning while it runs: how long
// the window could not paint or take input. A timer that wants to fire every few
// milliseconds notes the widest gap between two of its turns.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        m_timer.start();
        m_clock.start();
    }
    // Seconds of the widest gap so far, the one still open included.
    double longestSeconds() const { return std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e9); }

private:
    void note()
    {
        m_longest = std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e9);
        m_clock.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

} // namespace lisorel::bench
