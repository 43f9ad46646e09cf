#pragma once

#include <QString>
#include <QUrl>

namespace lisorel {

// The display name as the témoin page reads it: letters, marks and digits of
// every script kept, every other character (space included) written as "%"
// and two hexadecimal digits per UTF-8 byte.
QString encodedDisplayName(const QString& displayName);

// Same scheme, host and port.
bool isSameOrigin(const QUrl& url, const QUrl& origin);

// What the témoin window does with a navigation of its page.
enum class TemoinNavigation {
    Load,          // on the maker's server: shown in the window
    OpenInBrowser, // a clicked web link elsewhere: the user's browser shows it
    Cancel,        // anything else: neither loaded nor opened
};

// The window's rule: frames stay on the maker's origin; a web link the user
// clicked to elsewhere goes to the browser; other schemes and script-driven
// loads elsewhere go nowhere.
TemoinNavigation decideTemoinNavigation(const QUrl& url, bool clicked, const QUrl& makerOrigin);

} // namespace lisorel
