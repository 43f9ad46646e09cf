#pragma once

#include <algorithm>
#include <cmath>

namespace lisorel {

// Movie players report positions late after a seek: a read just after it can
// still give the old time, which would move the review's time back or set off
// a cut preview. A busy player can also drop a seek altogether. Until the
// player reports a time that fits the seek, the time the seek asked for stands,
// and a seek the player has not followed within the settle time is asked again.
class SeekGuard {
public:
    // Longest wait for the player to report a time that fits the last seek.
    static constexpr double kSettle = 2.0;
    // How many times a seek the player did not follow is asked again before
    // the player's own time is believed.
    static constexpr int kRetries = 3;

    struct Reading {
        double time = 0;        // the time to believe
        bool seekAgain = false; // the player is to be asked again to go there
        bool operator==(const Reading&) const = default;
    };

    // A seek to `target` asked at `now` (monotonic seconds).
    void seeked(double target, double now)
    {
        m_target = target;
        m_at = now;
        m_retries = 0;
        m_settling = true;
    }
    // What to make of the player reporting `reported` at `now`.
    Reading read(double reported, bool playing, double now)
    {
        if (!m_settling)
            return {reported, false};
        const double elapsed = now - m_at;
        // Fits: at the target (within a frame), or after it by no more than
        // playback could have gone since.
        constexpr double kFrame = 0.04;
        constexpr double kSlack = 0.25;
        const bool fits = reported >= m_target - kFrame && reported <= m_target + (playing ? elapsed : 0) + kSlack;
        if (fits || (elapsed > kSettle && m_retries == kRetries)) {
            m_settling = false;
            return {reported, false};
        }
        if (elapsed > kSettle) {
            ++m_retries;
            m_at = now;
            return {m_target, true};
        }
        return {m_target, false};
    }
    bool isSettling() const { return m_settling; }

private:
    double m_target = 0;
    double m_at = 0;
    bool m_settling = false;
    int m_retries = 0;
};

// Where a seek to `seconds` can go in a movie `length` seconds long (0 or not
// finite while unknown): from 0 to the end, a time that was not a number
// going to 0, and never further than a player's millisecond count can hold.
inline double seekableTime(double seconds, double length)
{
    constexpr double kLongest = 1e12; // about 31 700 years, well inside 2^63 milliseconds
    const double end = std::isfinite(length) && length > 0 ? std::min(length, kLongest) : kLongest;
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, end);
}

} // namespace lisorel
