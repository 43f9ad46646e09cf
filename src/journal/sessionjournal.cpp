/*
 * Collects timestamped events in memory and has the shared queue write them as whole JSON
 * documents: snapshots while the journal is open, the final file at close. Events and meta are
 * sanitised as they come in, so payload() can assemble a document at any moment. Nothing is
 * written until log() has stored an event of a useful kind. Once close() has set the closed flag,
 * later log, checkpoint and close calls return at once. The set of open names and the installed
 * upload pass are shared by the whole process.
 */
#include "journal/sessionjournal.h"

#include "base/atomicfile.h"
#include "base/defaults.h"
#include "base/paths.h"
#include "journal/journalqueue.h"
#include "journal/journalsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QUuid>

#include <cmath>

#ifndef LISOREL_VERSION
#define LISOREL_VERSION ""
#endif
#ifndef LISOREL_BUILD_NUMBER
#define LISOREL_BUILD_NUMBER ""
#endif

namespace lisorel {

namespace {

const QString kHeard = QStringLiteral("heard");

// Every access holds the mutex, including the copy that openJournalNames() hands out.
struct OpenNames {
    QMutex mutex;
    QSet<QString> names;
};

OpenNames& openNames()
{
    // Built on first use, so it is ready whatever the order in which static objects of other files
    // are initialised.
    static OpenNames names;
    return names;
}

void addOpenName(const QString& name)
{
    QMutexLocker lock(&openNames().mutex);
    openNames().names.insert(name);
}

void removeOpenName(const QString& name)
{
    QMutexLocker lock(&openNames().mutex);
    openNames().names.remove(name);
}

std::function<void()>& uploadPass()
{
    // Empty until setUploadPass() installs something. It has no lock, unlike the open names, so
    // installing and running it belong on the same thread.
    static std::function<void()> pass;
    return pass;
}

bool isUsefulKind(const QString& kind)
{
    return kind == kHeard || kind == QLatin1String("sync") || kind == QLatin1String("voice")
        || kind == QLatin1String("audio");
}

QString versionText()
{
    // An empty part shows as a question mark: version 1.2 without a build number gives "1.2 (?)".
    const QString shortVersion = QStringLiteral(LISOREL_VERSION);
    const QString build = QStringLiteral(LISOREL_BUILD_NUMBER);
    return (shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion) + QStringLiteral(" (")
        + (build.isEmpty() ? QStringLiteral("?") : build) + QLatin1Char(')');
}

QString isoDate(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

QString makeName(const QDateTime& created)
{
    const qint64 unixSeconds = created.toMSecsSinceEpoch() / 1000; // truncates toward zero
    // Without the braces the first 8 characters are all hexadecimal digits; with them, the first
    // would be "{".
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QString::number(unixSeconds) + QLatin1Char('-') + uuid.left(8);
}

// What is kept of a heard text when the user keeps the text private.
int wordCount(const QString& text)
{
    // Counts the passages from space to non-space, so runs of spaces add nothing and a blank text
    // gives 0. A mark standing alone counts as a word: "oui ?" gives 2.
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QByteArray serialized(const QJsonObject& payload)
{
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

} // namespace

SessionJournal::SessionJournal(QJsonObject meta, Services services, QString folder, QObject* parent)
    : QObject(parent)
    , m_clock(services.clock)
    , m_scheduler(services.scheduler)
    , m_folderOverride(std::move(folder))
{
    m_start = m_clock.now();
    m_t0 = m_clock.mediaTime();
    m_meta = sanitized(meta).toObject();
    // Read before any event can be logged, so one journal never mixes full texts and word counts.
    m_shareText = shareText(services.defaults);
    m_name = makeName(m_start);
    // Registered before the timer is armed, so no snapshot reaches the disk under a name not yet
    // listed as open.
    addOpenName(m_name);

    // The timer handle is a member, so it never fires into a destroyed journal.
    m_autosave = m_scheduler.repeating(kSnapshotInterval, [this] { checkpoint(false); });
    // On quit the checkpoint waits for the worker, since the process could otherwise end before
    // the file is written. Without an application object only the timer takes snapshots.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { checkpoint(true); });
}

SessionJournal::~SessionJournal()
{
    // A journal dropped without close is like one cut short by a crash: its
    // snapshot becomes fair game for the uploader.
    if (!m_closed)
        removeOpenName(m_name);
}

void SessionJournal::log(const QString& kind, const JournalArgs& args)
{
    if (m_closed || m_events.size() >= kMaxEvents)
        return;
    if (kind == kHeard && !args.isEmpty() && args.first().isString()) {
        // Composed and decomposed accents are the same text.
        const QString text = args.first().toString().normalized(QString::NormalizationForm_C);
        if (m_lastHeard && *m_lastHeard == text)
            return;
        // The text itself is remembered even when it is not shared: compared by word count, two
        // different texts of equal length would pass for a repeat. Other events in between do not
        // reset it.
        m_lastHeard = text;
    }
    const double elapsed = m_clock.mediaTime() - m_t0;
    // To the millisecond: 1.23456 s becomes 1234.56, then 1235, then 1.235.
    const double t = std::round(elapsed * 1000.0) / 1000.0;
    // Time and kind take positions 0 and 1, so the first argument lands at 2, the slot the word
    // count overwrites below. A private "un deux trois" is stored as 3.
    QJsonArray entry{std::isfinite(t) ? t : 0.0, sanitizedText(kind)};
    for (const QJsonValue arg : args)
        entry.append(sanitized(arg));
    // Without the user's consent what was read aloud stays on this machine.
    if (!m_shareText && kind == kHeard && !args.isEmpty() && args.first().isString())
        entry[2] = wordCount(args.first().toString());
    m_events.append(entry);
    if (!m_worthKeeping && isUsefulKind(kind))
        m_worthKeeping = true;
}

QString SessionJournal::targetFolder() const
{
    if (m_folderOverride.isEmpty())
        return journalFolder();
    ensurePrivateFolder(m_folderOverride);
    return m_folderOverride;
}

void SessionJournal::checkpoint(bool wait)
{
    if (m_closed || !m_worthKeeping)
        return;
    const QString folder = targetFolder();
    if (folder.isEmpty())
        return;
    const QString target = QDir(folder).filePath(m_name + QStringLiteral(".encours"));
    // The payload is built on the calling thread and captured by value, so the worker never
    // touches the journal, which may change or be destroyed before the write runs.
    JournalQueue::shared().enqueue([payload = payload(), target] {
        writeFileAtomically(target, serialized(payload));
    });
    if (wait)
        JournalQueue::shared().waitForIdle();
}

void SessionJournal::close(const QJsonObject& extraMeta)
{
    if (m_closed)
        return;
    // Set before the early return below, so a journal that writes nothing is closed all the same.
    m_closed = true;
    m_autosave.cancel();
    removeOpenName(m_name);

    const QString folder = targetFolder();
    if (folder.isEmpty() || !m_worthKeeping)
        return;
    const QJsonObject extra = sanitized(extraMeta).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m_meta.insert(it.key(), it.value());

    const QDir dir(folder);
    const QString finalPath = dir.filePath(m_name + QStringLiteral(".json"));
    const QString snapshotPath = dir.filePath(m_name + QStringLiteral(".encours"));
    // Jobs run in order on one thread, so a checkpoint queued earlier has already written its
    // snapshot when this job removes it and cannot bring it back afterwards.
    JournalQueue::shared().enqueue([payload = payload(), finalPath, snapshotPath] {
        // A failed write keeps the snapshot, which the uploader promotes later.
        if (writeFileAtomically(finalPath, serialized(payload)))
            QFile::remove(snapshotPath);
    });
    // The upload pass looks for files in the folder, so the final file has to be there before it
    // starts.
    JournalQueue::shared().waitForIdle();
    uploadPending();
}

QJsonObject SessionJournal::payload() const
{
    // The end date is the time of this call; in a snapshot it tells when the snapshot was taken.
    QJsonObject object{
        {QStringLiteral("app"), QStringLiteral("mac")},
        {QStringLiteral("version"), versionText()},
        {QStringLiteral("startedAt"), isoDate(m_start)},
        {QStringLiteral("endedAt"), isoDate(m_clock.now())},
        {QStringLiteral("meta"), m_meta},
        {QStringLiteral("events"), m_events},
    };
    if (m_script && m_shareText) {
        // setScript() stores the words as given, so they are repaired here. A withheld script
        // leaves the key out instead of writing an empty list.
        QJsonArray words;
        for (const QString& word : *m_script)
            words.append(sanitizedText(word));
        object.insert(QStringLiteral("script"), words);
    }
    return object;
}

QString SessionJournal::journalFolder()
{
    // Tested before the suffix is added, as an empty base would otherwise yield "/journaux" at the
    // root of the disk.
    const QString base = appSupportFolder();
    if (base.isEmpty())
        return {};
    const QString path = base + QStringLiteral("/journaux");
    ensurePrivateFolder(path);
    return path;
}


bool SessionJournal::shareText(const Defaults& defaults)
{
    return JournalSettings::storedShareText(defaults);
}

QSet<QString> SessionJournal::openJournalNames()
{
    QMutexLocker lock(&openNames().mutex);
    return openNames().names;
}

void SessionJournal::waitForWrites() { JournalQueue::shared().waitForIdle(); }

void SessionJournal::uploadPending()
{
    if (uploadPass())
        uploadPass()();
}

void SessionJournal::setUploadPass(std::function<void()> pass) { uploadPass() = std::move(pass); }

QString SessionJournal::sanitizedText(const QString& text)
{
    // Most texts are well formed and are returned as they are, without a copy.
    QString repaired;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // A valid pair is stepped over as a whole; otherwise its low half would be taken for a
        // lone surrogate on the next turn.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            // The copy is made at the first bad unit only. Each replacement is one unit for one
            // unit, so the indexes into both strings stay aligned.
            if (repaired.isNull())
                repaired = text;
            repaired[i] = QChar::ReplacementCharacter;
        }
    }
    return repaired.isNull() ? text : repaired;
}

QJsonValue SessionJournal::sanitized(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble()) ? value : QJsonValue(QJsonValue::Null);
    case QJsonValue::String:
        return sanitizedText(value.toString());
    case QJsonValue::Array: {
        QJsonArray array;
        for (const QJsonValue item : value.toArray())
            array.append(sanitized(item));
        return array;
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        // Keys are repaired too; two keys that become equal this way collapse into one, and the
        // later value stays.
        QJsonObject object;
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(sanitizedText(it.key()), sanitized(it.value()));
        return object;
    }
    // Inserting an undefined value into a QJsonObject removes the key, so null is used to keep it.
    case QJsonValue::Undefined:
        return QJsonValue(QJsonValue::Null);
    default:
        return value;
    }
}

} // namespace lisorel
