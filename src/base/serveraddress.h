#pragma once

#include <QString>
#include <QUrl>

namespace lisorel {

// The maker's server of this build (the LISOREL_SERVER_URL build setting),
// without a trailing slash: "https://lisorel.app".
QString serverBase();

// An address on that server: serverURL("/journal").
QUrl serverURL(const QString& path);

// "localhost", 127.x.x.x or ::1: this computer, the only place plain http goes.
bool isLoopbackHost(const QString& host);

// The web server of a relay, which serves the call page and the témoins: https
// on the relay's host and port for a wss address, http for a ws address on this
// computer. Any other address (none, another scheme, plain ws to another
// computer) gives this build's server.
QUrl relayWebServer(const QUrl& relay);

} // namespace lisorel
