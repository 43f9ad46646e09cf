#include "engine/opentakes.h"

#include <algorithm>

namespace lisorel {

OpenTakes::Take::~Take()
{
    if (m_takes)
        m_takes->close(this);
}

void OpenTakes::Take::whenKept(std::function<void()> keep)
{
    m_keep = std::move(keep);
    if (m_kept && m_keep) {
        // The action may let go of this take: it runs from a copy.
        const std::function<void()> action = m_keep;
        action();
    }
}

void OpenTakes::Take::keep()
{
    if (m_kept)
        return;
    m_kept = true;
    if (m_keep) {
        const std::function<void()> action = m_keep;
        action();
    }
}

OpenTakes::OpenTakes(QObject* parent) : QObject(parent) {}

OpenTakes::~OpenTakes()
{
    // Takes that outlive the list no longer report to it.
    for (Take* take : m_open)
        take->m_takes = nullptr;
}

std::shared_ptr<OpenTakes::Take> OpenTakes::open()
{
    std::shared_ptr<Take> take(new Take(*this));
    take->m_kept = m_keepingAll;
    m_open.push_back(take.get());
    return take;
}

void OpenTakes::keepAll()
{
    m_keepingAll = true;
    // Ending one take may close others: each is looked up again before it is kept.
    const std::vector<Take*> open = m_open;
    for (Take* take : open)
        if (std::find(m_open.begin(), m_open.end(), take) != m_open.end())
            take->keep();
}

void OpenTakes::close(Take* take)
{
    const auto it = std::find(m_open.begin(), m_open.end(), take);
    if (it == m_open.end())
        return;
    m_open.erase(it);
    if (m_open.empty())
        emit allClosed();
}

} // namespace lisorel
