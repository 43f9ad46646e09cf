#pragma once

#include <QString>

#include <functional>

namespace lisorel {

// How a recordings view opens the application's windows by id and value
// ("derush" with an entry id, "temoin" with a témoin id); the application
// wires it to its windows.
struct WindowOpener {
    std::function<bool(const QString& id)> canOpen;
    std::function<void(const QString& id, const QString& value)> open;

    bool offers(const QString& id) const { return canOpen && open && canOpen(id); }
};

} // namespace lisorel
