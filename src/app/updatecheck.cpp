#include "app/updatecheck.h"

#include "base/observable.h"
#include "base/serveraddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace lisorel {

namespace {

QNetworkAccessManager& sharedNetwork()
{
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    return *network;
}

} // namespace

QString appVersionString(const QString& shortVersion, const QString& buildNumber)
{
    const auto orUnknown = [](const QString& s) { return s.isEmpty() ? QStringLiteral("?") : s; };
    return orUnknown(shortVersion) + QStringLiteral(" (") + orUnknown(buildNumber) + QLatin1Char(')');
}

QString appVersionString()
{
    return appVersionString(QStringLiteral(LISOREL_VERSION), QStringLiteral(LISOREL_BUILD_NUMBER));
}

qint64 buildNumberFromText(const QString& text)
{
    // QString::toLongLong also accepts surrounding spaces; the build number may not have them.
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    if (i == text.size())
        return 0;
    for (int j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

qint64 localBuildNumber()
{
    return buildNumberFromText(QStringLiteral(LISOREL_BUILD_NUMBER));
}

QUrl UpdateCheck::versionURL()
{
    static const QUrl url = serverURL(QStringLiteral("/telecharger/version.json"));
    return url;
}

QUrl UpdateCheck::downloadURL()
{
    static const QUrl url = serverURL(QStringLiteral("/telecharger/Lisorel-mac.zip"));
    return url;
}

std::optional<UpdateCheck::Published> UpdateCheck::parsePublished(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!version.isString() || !build.isDouble())
        return std::nullopt;
    // JSON numbers arrive as doubles: only whole numbers within 64 bits are integers.
    const double number = build.toDouble();
    if (number != std::floor(number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return Published{version.toString(), qint64(number)};
}

std::optional<QString> UpdateCheck::availableText(const Published& published, qint64 localBuild)
{
    if (localBuild < published.build)
        return published.version + QStringLiteral(" (") + QString::number(published.build) + QLatin1Char(')');
    return std::nullopt;
}

UpdateCheck::UpdateCheck(Services services, QObject* parent)
    : UpdateCheck(services, &sharedNetwork(), versionURL(), localBuildNumber(), parent)
{
}

UpdateCheck::UpdateCheck(Services services, QNetworkAccessManager* network, QUrl feed, qint64 localBuild,
                         QObject* parent)
    : QObject(parent), m_network(network), m_scheduler(services.scheduler), m_feed(std::move(feed)),
      m_localBuild(localBuild)
{
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::setAvailable(const std::optional<QString>& text)
{
    if (assignChanged(m_available, text))
        emit availableChanged();
}

void UpdateCheck::setDismissed(bool dismissed)
{
    if (assignChanged(m_dismissed, dismissed))
        emit dismissedChanged();
}

void UpdateCheck::check()
{
#if !LISOREL_UPDATE_CHECK
    // Left out of this build: nothing is asked, nothing is ever available.
    emit checkFinished();
#else
    QNetworkRequest request(m_feed);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirect may not take the check to another host or down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    QPointer<QNetworkReply> guard(reply);

    // Qt sets no transfer timeout of its own; the abort is queued so that the reply
    // finishes outside the timer's task.
    auto timeout = std::make_shared<Timer>(m_scheduler.singleShot(kTimeoutSeconds, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timeout] {
        timeout->cancel();
        finish(reply);
    });
#endif
}

void UpdateCheck::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    // The status of the answer does not matter: an error page is simply not the feed.
    // Qt files error statuses under many kinds of error (400 is a protocol error, 407
    // a proxy one): any answer of status 400 or more counts, unless it was cut short.
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool transferred =
        error == QNetworkReply::NoError || (error != QNetworkReply::OperationCanceledError && status >= 400);
    const QByteArray body = transferred ? reply->read(kMaxFeedBytes + 1) : QByteArray();
    if (transferred && body.size() <= kMaxFeedBytes) {
        if (const auto published = parsePublished(body))
            setAvailable(availableText(*published, m_localBuild));
    }
    emit checkFinished();
}

} // namespace lisorel
