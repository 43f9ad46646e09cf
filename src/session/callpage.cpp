/*
 * Builds the JSON texts sent to the call page, reads those it sends back, and decides whether an
 * address belongs to that page. Most outgoing messages are assembled as objects and written by
 * compact, while callRtcMessage and temoinPosMessage join text directly. Incoming text goes
 * through readCallPageMessage, which rejects a message without a type but merely leaves out other
 * members it cannot use. Nothing is kept between calls.
 */
#include "session/callpage.h"

#include "base/serveraddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject typed(const QString& type) { return QJsonObject{{QStringLiteral("type"), type}}; }

// An empty string counts as present; only a missing member or one of another type gives none.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Further than this from 1970 a millisecond count is no date anyone means.
constexpr double kLatestMilliseconds = 8.64e15;

} // namespace

QUrl callPageURL(const QUrl& server)
{
    QUrl page = server;
    // Only the path is replaced, so a query in the server address would stay in the page's.
    page.setPath(QStringLiteral("/appel-mac.html"));
    return page;
}

QString jsonQuoted(const QString& text)
{
    // QJsonDocument holds only an array or an object at its top level, so the text is written as a
    // one-element array and the brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (array.size() < 2 || !array.startsWith('[') || !array.endsWith(']'))
        return QStringLiteral("\"\"");
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString callStateMessage(const CallRoom& room)
{
    QJsonArray ice;
    for (const IceServer& server : room.iceServers) {
        QJsonObject entry{{QStringLiteral("urls"), QJsonArray::fromStringList(server.urls)}};
        // An unset username or credential is left out of the entry instead of being sent as null
        // or empty.
        if (server.username)
            entry.insert(QStringLiteral("username"), *server.username);
        if (server.credential)
            entry.insert(QStringLiteral("credential"), *server.credential);
        ice.append(entry);
    }
    QJsonArray peers;
    for (const SessionMember& member : room.members) {
        // A member whose call state is unknown is listed as not in the call.
        peers.append(QJsonObject{{QStringLiteral("id"), member.id},
                                 {QStringLiteral("name"), member.name},
                                 {QStringLiteral("call"), member.call.value_or(false)}});
    }
    QJsonObject state = typed(QStringLiteral("state"));
    state.insert(QStringLiteral("myID"), room.myID);
    state.insert(QStringLiteral("iceServers"), ice);
    state.insert(QStringLiteral("connected"), room.connected);
    state.insert(QStringLiteral("active"), room.active);
    state.insert(QStringLiteral("peers"), peers);
    return compact(state);
}

QString callPageMessage(const QString& type) { return compact(typed(type)); }

// Only from is quoted and escaped. data must already be valid JSON, or the whole message becomes
// unreadable.
QString callRtcMessage(const QString& from, const QString& data)
{
    return QStringLiteral("{\"type\":\"rtc\",\"from\":") + jsonQuoted(from) + QStringLiteral(",\"data\":") + data
           + QLatin1Char('}');
}

QString temoinCutNote()
{
    return QStringLiteral("\n\n[Texte coupé ici : la suite était trop longue pour le témoin.]");
}

QString fittedText(const QString& text, qsizetype maxBytes, const QString& note)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return text;
    // The note's bytes are taken off first, so maxBytes must be at least the note's size for the
    // result to fit. cut ends up below bytes.size(), which keeps the read at that index valid.
    qsizetype cut = std::max<qsizetype>(0, maxBytes - note.toUtf8().size());
    // Never inside a character's bytes.
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    // After the last word that fits, when it is near the end.
    for (qsizetype at = cut; at > 0 && at > cut - 200; --at) {
        // Looks back 200 bytes at most, so text without a space there is cut inside a word. With
        // 10 bytes and no note, "bonjour monde" goes from cut 10 to 8 and keeps "bonjour " with
        // its space.
        const char c = bytes.at(at - 1);
        if (c == ' ' || c == '\n' || c == '\t') {
            cut = at;
            break;
        }
    }
    return QString::fromUtf8(bytes.left(cut)) + note;
}

QString temoinStartMessage(const QString& title, const QString& person, const QStringList& others,
                           const QString& text)
{
    QStringList names;
    for (const QString& name : others)
        names.append(fittedText(name, kTemoinNameBytes));
    // Each limit applies to a text by itself, before JSON escaping adds to its length. Only the
    // read text gets a cut note; names are shortened silently.
    QJsonObject message = typed(QStringLiteral("temoinStart"));
    message.insert(QStringLiteral("title"), fittedText(title, kTemoinNameBytes));
    message.insert(QStringLiteral("person"), fittedText(person, kTemoinNameBytes));
    message.insert(QStringLiteral("others"), QJsonArray::fromStringList(names));
    message.insert(QStringLiteral("text"), fittedText(text, kTemoinTextBytes, temoinCutNote()));
    return compact(message);
}

QString temoinPosMessage(qint64 word)
{
    return QStringLiteral("{\"type\":\"temoinPos\",\"word\":") + QString::number(std::max<qint64>(word, 0))
           + QLatin1Char('}');
}

QString callDiagPayload(const QString& text)
{
    // Gives the nested form {"diag":{"state":"..."}}.
    return compact(QJsonObject{{QStringLiteral("diag"), QJsonObject{{QStringLiteral("state"), text}}}});
}

QString callLossText(CallLoss loss)
{
    switch (loss) {
    case CallLoss::PageFailed:
        return QStringLiteral("message perdu dans l'app (page d'appel en erreur)");
    case CallLoss::NoPage:
        break;
    }
    // NoPage leaves the switch to arrive here, so every path returns a text.
    return QStringLiteral("message perdu dans l'app (pas de page d'appel)");
}

std::optional<CallPageMessage> readCallPageMessage(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto type = stringMember(object, QLatin1String("type"));
    if (!type)
        return std::nullopt;

    CallPageMessage message{.type = *type};
    message.to = stringMember(object, QLatin1String("to"));
    const QJsonValue data = object.value(QLatin1String("data"));
    // Parsed data is written out again as compact JSON, ready for use as text. A string, number or
    // null leaves data unset, and CallBridge then sends no rtc message.
    if (data.isObject())
        message.data = compact(data.toObject());
    else if (data.isArray())
        message.data = QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    // An absent on must stay distinct from false: CallBridge closes the call panel only on an
    // explicit false.
    const QJsonValue on = object.value(QLatin1String("on"));
    if (on.isBool())
        message.on = on.toBool();
    message.state = stringMember(object, QLatin1String("state"));
    message.id = stringMember(object, QLatin1String("id"));
    message.owner = stringMember(object, QLatin1String("owner"));
    const QJsonValue expires = object.value(QLatin1String("expiresAt"));
    // The range is tested before rounding, so the conversion to qint64 cannot overflow. A date
    // outside it is dropped and the rest of the message kept.
    if (expires.isDouble() && std::isfinite(expires.toDouble()) && std::abs(expires.toDouble()) <= kLatestMilliseconds)
        message.expiresAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(expires.toDouble())), Qt::UTC);
    message.message = stringMember(object, QLatin1String("message"));
    return message;
}

bool isCallPageHost(const QUrl& url, const QUrl& page)
{
    const QString host = page.host();
    // Two addresses without a host would otherwise compare equal.
    if (host.isEmpty() || url.host() != host)
        return false;
    // Plain http passes only when the page itself is a loopback http page; https passes on any
    // port, as ports are not compared here.
    const bool localPage = page.scheme() == QLatin1String("http") && isLoopbackHost(host);
    return url.scheme() == QLatin1String("https") || (localPage && url.scheme() == QLatin1String("http"));
}

bool isCallPageOrigin(const QUrl& url, const QUrl& page)
{
    // port returns this value when the address names none, so https with :443 and https without a
    // port compare equal.
    const int standardPort = page.scheme() == QLatin1String("http") ? 80 : 443;
    // The scheme needs its own test: for a loopback http page, isCallPageHost also accepts https
    // on the same host.
    return isCallPageHost(url, page) && url.scheme() == page.scheme()
           && url.port(standardPort) == page.port(standardPort);
}

} // namespace lisorel
