#include "base/senderbudget.h"

namespace lisorel {

bool SenderBudget::take(const QString& sender, double now)
{
    if (m_heard.size() >= m_sweepAt)
        forgetQuiet(now);
    std::deque<double>& times = m_heard[sender];
    while (!times.empty() && now - times.front() >= m_period)
        times.pop_front();
    if (qsizetype(times.size()) >= m_perPeriod)
        return false;
    times.push_back(now);
    return true;
}

// Senders not heard within the period have nothing left to count.
void SenderBudget::forgetQuiet(double now)
{
    m_heard.removeIf([&](const auto& item) { return item.value().empty() || now - item.value().back() >= m_period; });
    m_sweepAt = 2 * m_heard.size() + 64;
}

} // namespace lisorel
