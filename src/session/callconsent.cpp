/*
 * Stores the camera and microphone answers in one JSON object, keyed by the text originText
 * builds, so all addresses of one origin share an answer.
 */
#include "session/callconsent.h"

#include <QJsonObject>

namespace lisorel {

QString CallCaptureConsent::originText(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    // Writing out the default port gives an address with :443 and the same https address without
    // it one key.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        + QLatin1Char(':') + QString::number(port);
}

std::optional<bool> CallCaptureConsent::answer(const QUrl& url) const
{
    const QString origin = originText(url);
    // Without an origin the answer is a refusal, not "unanswered", as setAnswer could never store
    // one.
    if (origin.isEmpty())
        return false;
    const QJsonValue value = m_defaults.object(QString(kAnswersKey)).value_or(QJsonObject()).value(origin);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

void CallCaptureConsent::setAnswer(const QUrl& url, bool granted)
{
    const QString origin = originText(url);
    if (origin.isEmpty())
        return;
    // Starts from the stored object so that the other origins keep their answers.
    QJsonObject answers = m_defaults.object(QString(kAnswersKey)).value_or(QJsonObject());
    answers.insert(origin, granted);
    m_defaults.setValue(QString(kAnswersKey), answers);
}

} // namespace lisorel
