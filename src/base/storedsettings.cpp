/*
 * Registers one observer per model that reruns the followers of a written key; the destructor must
 * remove it, since it captures the model.
 */
#include "base/storedsettings.h"

namespace lisorel {

StoredSettings::StoredSettings(Defaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_observer = m_defaults.addObserver([this](const QString& key) {
        for (const auto& [followed, reread] : m_followers) {
            if (followed == key)
                reread();
        }
    });
}

StoredSettings::~StoredSettings() { m_defaults.removeObserver(m_observer); }

} // namespace lisorel
