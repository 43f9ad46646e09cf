#pragma once

#include <QPointer>
#include <QtGlobal>

#include <utility>

namespace lisorel {

// A move-only hold on a place an `Owner` (a QObject) keeps for someone, given
// back once when dropped or released: the owner hears `releaseRegistration(id)`.
// An owner destroyed first leaves the hold empty. Owners derive their own kind
// of hold from it, which tells what the place is worth.
template <class Owner>
class Registration {
public:
    Registration() = default;
    Registration(Registration&& other) noexcept : m_owner(std::move(other.m_owner)), m_id(std::exchange(other.m_id, 0))
    {
    }
    Registration& operator=(Registration&& other) noexcept
    {
        if (this != &other) {
            release();
            m_owner = std::move(other.m_owner);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~Registration() { release(); }

    bool isHeld() const { return m_owner && m_id != 0; }
    void release()
    {
        if (isHeld())
            m_owner->releaseRegistration(m_id);
        m_owner = nullptr;
        m_id = 0;
    }

protected:
    Registration(Owner* owner, quint64 id) : m_owner(owner), m_id(id) {}
    // Only while held.
    Owner& owner() const { return *m_owner; }
    quint64 id() const { return m_id; }

private:
    QPointer<Owner> m_owner;
    quint64 m_id = 0;
};

} // namespace lisorel
