/*
 * Hashes scripts so that peers can compare them, and rebuilds a received one, keeping its
 * formatting only when the hash matches.
 */
#include "script/sharedscript.h"

#include "script/html.h"
#include "script/rtf.h"

#include <QCryptographicHash>

namespace lisorel {

QString scriptHash(const QString& text)
{
    QString s = text;
    // CR LF must go first: replacing lone CR first would turn each pair into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar(u'\r'), QChar(u'\n'));
    s.replace(QChar(0x2028), QChar(u'\n'));
    s.replace(QChar(0x2029), QChar(u'\n'));
    // QString::trimmed() strips exactly Unicode white space and newlines (QChar::isSpace).
    const QByteArray digest = QCryptographicHash::hash(s.trimmed().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

AttributedText attributedFromSharedScript(const SharedScript& shared)
{
    std::optional<AttributedText> candidate;
    // When RTF is present the HTML is not tried, even if the RTF fails the hash below.
    if (shared.rtf)
        candidate = attributedFromRTF(shared.rtf->toUtf8());
    else if (shared.html)
        candidate = attributedFromHTML(*shared.html);
    if (candidate && scriptHash(candidate->string()) == shared.hash)
        return *candidate;
    return AttributedText::plain(shared.text);
}

} // namespace lisorel
