#pragma once

#include <QString>
#include <QUrl>

namespace lisorel {

// The maker's server of this build (the LISOREL_SERVER_URL build setting),
// without a trailing slash: "https://lisorel.app".
QString serverBase();

// An address on that server: serverURL("/journal").
QUrl serverURL(const QString& path);

} // namespace lisorel
