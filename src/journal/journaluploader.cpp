#include "journal/journaluploader.h"

#include "base/serveraddress.h"
#include "journal/sessionjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

#include <memory>
#include <optional>

namespace lisorel {

namespace {

const QString kClosed = QStringLiteral("json");
const QString kSnapshot = QStringLiteral("encours");

// Regular files only: a link in the folder could make us send any file of the user's.
QFileInfoList journalFiles(const QString& folder, const QString& extension)
{
    QFileInfoList kept;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && entry.isFile() && entry.size() <= JournalUploader::kMaxFileBytes &&
            JournalUploader::isJournalFileName(entry.fileName(), extension))
            kept.append(entry);
    }
    return kept;
}

bool isFinalStatus(int status) { return status == 201 || status == 400 || status == 413; }

} // namespace

JournalUploader::JournalUploader(Services services, QNetworkAccessManager* network, QUrl endpoint,
                                 std::function<QString()> folder, QObject* parent)
    : QObject(parent), m_services(services), m_network(network), m_endpoint(std::move(endpoint)),
      m_folder(std::move(folder))
{
}

JournalUploader::~JournalUploader() = default;

bool JournalUploader::isJournalFileName(const QString& fileName, const QString& extension)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,20}-[0-9A-F]{8}\\.([a-z]+)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() && match.captured(1) == extension;
}

void JournalUploader::start()
{
    uploadPending();
    if (m_started)
        return;
    m_started = true;
    m_passTimer = m_services.scheduler.repeating(kPassInterval, [this] { uploadPending(); });
}

void JournalUploader::reachabilityChanged(bool reachable)
{
    if (reachable && !m_wasReachable)
        m_reachablePass.schedule(m_services.scheduler, kReachableDelay, [this] { uploadPending(); });
    m_wasReachable = reachable;
}

void JournalUploader::uploadPending()
{
    const QString folder = m_folder ? m_folder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    promoteOrphans(folder);

    QFileInfoList waiting = journalFiles(folder, kClosed);
    if (waiting.size() > kMaxWaiting) {
        const qsizetype excess = waiting.size() - kMaxWaiting;
        for (qsizetype i = 0; i < excess; ++i)
            QFile::remove(waiting[i].filePath());
        waiting.remove(0, excess);
    }
    // Left out of this build, the upload keeps only the housekeeping: the last
    // journals stay on disk, none is sent.
    if (!LISOREL_JOURNAL_UPLOAD)
        return;
    for (const QFileInfo& entry : waiting) {
        const QString fileName = entry.fileName();
        if (m_inFlight.contains(fileName))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.read(kMaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes)
            continue;
        m_inFlight.insert(fileName);
        post(fileName, entry.filePath(), bytes);
    }
}

void JournalUploader::promoteOrphans(const QString& folder)
{
    const QSet<QString> open = SessionJournal::openJournalNames();
    const QDateTime now = m_services.clock.now();
    const QDir dir(folder);
    for (const QFileInfo& entry : journalFiles(folder, kSnapshot)) {
        const QString name = entry.completeBaseName();
        if (open.contains(name))
            continue;
        const QString closedPath = dir.filePath(name + QLatin1Char('.') + kClosed);
        // The closed journal is newer than any snapshot of it: never put the
        // snapshot in its place, also once the closed one was sent and deleted.
        if (m_done.contains(name) || QFileInfo::exists(closedPath)) {
            QFile::remove(entry.filePath());
            continue;
        }
        const QDateTime modified = entry.lastModified();
        const bool old = !modified.isValid() || modified.secsTo(now) >= kOrphanAge;
        if (old)
            QFile::rename(entry.filePath(), closedPath);
    }
}

void JournalUploader::post(const QString& fileName, const QString& path, const QByteArray& bytes)
{
#if LISOREL_JOURNAL_UPLOAD
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A redirect may not carry the journal to another host or down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = m_network->post(request, bytes);
    QPointer<QNetworkReply> guard(reply);
    // Qt sets no time limit of its own; the abort is queued so that the reply
    // finishes outside the timer's task.
    auto timeout = std::make_shared<Timer>(m_services.scheduler.singleShot(kRequestTimeout, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }));
    // Only the status matters: the body is never read, and once the status is
    // there the reply ends, so that no answer, however long, is kept in memory.
    auto status = std::make_shared<std::optional<int>>();
    reply->setReadBufferSize(kAnswerBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, status] {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*status || !code.isValid() || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        *status = code.toInt();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timeout, status, fileName, path] {
        timeout->cancel();
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool cut = reply->error() == QNetworkReply::OperationCanceledError;
        handleResponse(fileName, status->value_or(code.isValid() && !cut ? code.toInt() : 0), path);
    });
#endif
}

void JournalUploader::handleResponse(const QString& fileName, int status, const QString& path)
{
    m_inFlight.remove(fileName);
    if (isFinalStatus(status)) {
        QFile::remove(path);
        m_done.insert(QFileInfo(fileName).completeBaseName());
    }
    emit answered(fileName, status);
}

JournalUploader& JournalUploader::startShared(Services services)
{
    static JournalUploader* uploader = [services] {
        auto* network = new QNetworkAccessManager;
        auto* made = new JournalUploader(services, network, serverURL(QStringLiteral("/journal")),
                                         [] { return SessionJournal::journalFolder(); });
        SessionJournal::setUploadPass([made] { made->uploadPending(); });
        return made;
    }();
    const bool first = !uploader->isStarted();
    uploader->start();
    if (first) {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            QNetworkInformation* info = QNetworkInformation::instance();
            const auto report = [](QNetworkInformation::Reachability reachability) {
                uploader->reachabilityChanged(reachability == QNetworkInformation::Reachability::Online);
            };
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, uploader, report);
            if (info->reachability() != QNetworkInformation::Reachability::Unknown)
                report(info->reachability());
        } else {
            // Without a backend nothing tells when the network comes back: count it
            // as there, so the timer and the closed journals still send.
            uploader->reachabilityChanged(true);
        }
    }
    return *uploader;
}

} // namespace lisorel
