#pragma once

namespace lisorel {

// Movie players report positions late after a seek: a read just after it can
// still give the old time, which would move the review's time back or set off
// a cut preview. Until the player reports a time that fits the seek, the time
// the seek asked for stands.
class SeekGuard {
public:
    // Longest wait for the player to report a time that fits the last seek.
    static constexpr double kSettle = 2.0;

    // A seek to `target` asked at `now` (monotonic seconds).
    void seeked(double target, double now)
    {
        m_target = target;
        m_at = now;
        m_settling = true;
    }
    // The time to believe when the player reports `reported` at `now`.
    double position(double reported, bool playing, double now)
    {
        if (!m_settling)
            return reported;
        const double elapsed = now - m_at;
        // Fits: at the target (within a frame), or after it by no more than
        // playback could have gone since.
        constexpr double kFrame = 0.04;
        constexpr double kSlack = 0.25;
        const bool fits = reported >= m_target - kFrame && reported <= m_target + (playing ? elapsed : 0) + kSlack;
        if (fits || elapsed > kSettle) {
            m_settling = false;
            return reported;
        }
        return m_target;
    }
    bool isSettling() const { return m_settling; }

private:
    // A flag beside a plain double rather than an optional, whose value GCC 12
    // wrongly warns is read uninitialised once this is inlined.
    bool m_settling = false;
    double m_target = 0;
    double m_at = 0;
};

} // namespace lisorel
