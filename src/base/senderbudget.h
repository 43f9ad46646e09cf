#pragma once

#include <QHash>
#include <QString>

#include <deque>

namespace lisorel {

// How often each peer may be heard within a sliding period: one member of a
// séance flooding the others is cut off at its share, the rest keep theirs.
class SenderBudget {
public:
    SenderBudget(int perPeriod, double periodSeconds) : m_perPeriod(perPeriod), m_period(periodSeconds) {}

    // True, and counted, while `sender` is within its share at `now`
    // (monotonic seconds).
    bool take(const QString& sender, double now);

private:
    void forgetQuiet(double now);

    int m_perPeriod;
    double m_period;
    QHash<QString, std::deque<double>> m_heard;
    qsizetype m_sweepAt = 64;
};

} // namespace lisorel
