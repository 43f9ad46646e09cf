#pragma once

#include "base/services.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace lisorel {

// Sends the closed journals of the journal folder to the maker's server and
// deletes what the server took or refused for good; turns the snapshots of
// journals that were never closed into closed files; keeps at most 20 waiting.
// Lives on the main thread; one per process in the application (startShared).
class JournalUploader final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaiting = 20;
    // A snapshot this old (seconds since its last write) belongs to a reading that ended.
    static constexpr double kOrphanAge = 60;
    static constexpr double kPassInterval = 300;
    static constexpr double kReachableDelay = 3;
    static constexpr double kRequestTimeout = 20;
    // Journals are small; a bigger file in the folder is not one of ours.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // What of the server's answer is held before its status ends the request.
    static constexpr qint64 kAnswerBufferBytes = 64 * 1024;

    // `folder` gives the journal folder at each pass (empty: no pass).
    JournalUploader(Services services, QNetworkAccessManager* network, QUrl endpoint,
                    std::function<QString()> folder, QObject* parent = nullptr);
    ~JournalUploader() override;

    // The first call runs a pass and arms the 300 s timer and the reachability
    // watch; a later call only runs a pass.
    void start();
    // One upload pass.
    void uploadPending();
    // What the network path monitor reports: a pass runs 3 s after the network
    // becomes reachable (the first report of a reachable network included).
    void reachabilityChanged(bool reachable);

    const QSet<QString>& inFlight() const { return m_inFlight; }
    bool isStarted() const { return m_started; }

    // True for the names the journal writes: "<unix seconds>-<8 hex digits>" and
    // the extension.
    static bool isJournalFileName(const QString& fileName, const QString& extension);

    // The process's uploader against "<server>/journal": started once, installed
    // as SessionJournal's upload pass, fed by the system's reachability (a system
    // without a reachability backend counts as reachable). The first call's
    // services time it.
    static JournalUploader& startShared(Services services);

signals:
    // An answer arrived (status 0: no HTTP answer); tests wait on it.
    void answered(const QString& fileName, int status);

private:
    void promoteOrphans(const QString& folder);
    void post(const QString& fileName, const QString& path, const QByteArray& bytes);
    void handleResponse(const QString& fileName, int status, const QString& path);

    Services m_services;
    QNetworkAccessManager* m_network;
    QUrl m_endpoint;
    std::function<QString()> m_folder;
    QSet<QString> m_inFlight;
    // Journals this process saw taken (or refused) by the server: a snapshot left
    // behind under one of these names is stale.
    QSet<QString> m_done;
    bool m_started = false;
    bool m_wasReachable = false;
    Timer m_passTimer;
    WorkItem m_reachablePass;
};

} // namespace lisorel
