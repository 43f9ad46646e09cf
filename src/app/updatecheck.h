#pragma once

#include "base/services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lisorel {

// The running version as shown to users: "0.1.0 (12)", "?" for a missing value.
QString appVersionString();
QString appVersionString(const QString& shortVersion, const QString& buildNumber);

// The running build as an integer: an optional sign then decimal digits within
// 64 bits; 0 for anything else ("", "1.2.3", "12a").
qint64 localBuildNumber();
qint64 buildNumberFromText(const QString& text);

// Asks the maker's server which build is published and tells whether it is newer
// than the running one. One per process; every main window shows its result.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // What the feed announces.
    struct Published {
        QString version;
        qint64 build = 0;
        bool operator==(const Published&) const = default;
    };

    // The update feed and the download, on the maker's server.
    static QUrl versionURL();
    static QUrl downloadURL();

    // Both keys required, "build" a JSON integer; none for anything else.
    static std::optional<Published> parsePublished(const QByteArray& body);
    // "2.1 (57)" when the published build is newer than `localBuild`, else none.
    static std::optional<QString> availableText(const Published& published, qint64 localBuild);

    // The maker's feed, compared against the running build.
    explicit UpdateCheck(Services services, QObject* parent = nullptr);
    // Another network, feed and build (tests talk to a local server).
    UpdateCheck(Services services, QNetworkAccessManager* network, QUrl feed, qint64 localBuild,
                QObject* parent = nullptr);
    ~UpdateCheck() override;

    const std::optional<QString>& available() const { return m_available; }
    bool dismissed() const { return m_dismissed; }
    void setAvailable(const std::optional<QString>& text);
    void setDismissed(bool dismissed);

    // Starts one check; failures (network, timeout, not the expected JSON) change
    // nothing and show nothing. Several checks may run at once.
    void check();
    // Seconds after which a check that has not finished is abandoned.
    static constexpr double kTimeoutSeconds = 10;
    // Feeds are a few bytes: anything larger is not one.
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

signals:
    void availableChanged();
    void dismissedChanged();
    // After every check, successful or not (tests wait for it).
    void checkFinished();

private:
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* m_network;
    Scheduler& m_scheduler;
    QUrl m_feed;
    qint64 m_localBuild;
    std::optional<QString> m_available;
    bool m_dismissed = false;
};

} // namespace lisorel
