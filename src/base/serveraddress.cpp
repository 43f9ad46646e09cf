/*
 * Builds addresses on this build's server and derives a relay's web address from its socket
 * address, falling back to serverBase() when the relay fails a check.
 */
#include "base/serveraddress.h"

#include <QStringList>

#include <algorithm>

#ifndef LISOREL_SERVER_URL
#define LISOREL_SERVER_URL "https://lisorel.app"
#endif

namespace lisorel {

QString serverBase()
{
    QString base = QStringLiteral(LISOREL_SERVER_URL);
    // A loop, so that several trailing slashes go too and a path that begins with one joins
    // without doubling it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl serverURL(const QString& path) { return QUrl(serverBase() + path); }

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        const bool digits = !part.isEmpty() && part.size() <= 3
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digits || part.toInt() > 255)
            return false;
    }
    return parts.first().toInt() == 127;
}

QUrl relayWebServer(const QUrl& relay)
{
    const QString scheme = relay.scheme().toLower();
    const bool secure = scheme == QLatin1String("wss");
    if (!relay.isValid() || relay.host().isEmpty()
        || !(secure || (scheme == QLatin1String("ws") && isLoopbackHost(relay.host()))))
        return QUrl(serverBase());
    QUrl web;
    web.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    web.setHost(relay.host());
    // An unset port reads as -1 and stays unset here, leaving the new scheme's default; the
    // relay's path and query are not carried over.
    web.setPort(relay.port());
    return web;
}

} // namespace lisorel
