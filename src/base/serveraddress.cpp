#include "base/serveraddress.h"

#ifndef LISOREL_SERVER_URL
#define LISOREL_SERVER_URL "https://lisorel.app"
#endif

namespace lisorel {

QString serverBase()
{
    QString base = QStringLiteral(LISOREL_SERVER_URL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl serverURL(const QString& path) { return QUrl(serverBase() + path); }

} // namespace lisorel
