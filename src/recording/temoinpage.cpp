/*
 * Writes a display name in percent form for the témoin page and sorts that page's navigations,
 * keeping no state: the origin is compared first, and click and scheme count only when it differs.
 */
#include "recording/temoinpage.h"

namespace lisorel {

QString encodedDisplayName(const QString& displayName)
{
    QString out;
    for (const char32_t c : displayName.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            out += character;
            continue;
        }
        // A space gives %20 and € gives %E2%82%AC; in the pattern the first % stays literal and
        // arg() fills %1.
        for (const char byte : character.toUtf8())
            out += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

bool isSameOrigin(const QUrl& url, const QUrl& origin)
{
    // A missing port counts as 443 for https and 80 otherwise, so https with :443 matches https
    // without a port.
    return url.isValid() && !url.host().isEmpty() && url.scheme() == origin.scheme() && url.host() == origin.host()
           && url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
                  == origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80);
}

TemoinNavigation decideTemoinNavigation(const QUrl& url, bool clicked, const QUrl& makerOrigin)
{
    if (isSameOrigin(url, makerOrigin))
        return TemoinNavigation::Load;
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    return clicked && web && !url.host().isEmpty() ? TemoinNavigation::OpenInBrowser : TemoinNavigation::Cancel;
}

} // namespace lisorel
