#include "script/scriptstore.h"

#include "base/atomicfile.h"
#include "base/dates.h"
#include "base/keyedmerge.h"
#include "base/observable.h"
#include "base/paths.h"
#include "base/writeproblem.h"
#include "script/rtf.h"
#include "script/scriptindex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace lisorel {

namespace {

QString defaultFolder()
{
    const QString folder = appSupportFolder();
    if (!folder.isEmpty())
        return folder;
    // The folder could not be made now; keep its usual place so that a later
    // write can still create it, and never fall back to the working directory.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Lisorel");
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A name beside `path` that no file has yet.
QString freeName(const QString& path, qint64 unixTime)
{
    if (!QFileInfo::exists(path))
        return path;
    for (int n = 1;; ++n) {
        const QString candidate = path + QLatin1Char('-') + QString::number(unixTime) + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// The id of a script's own file, "<UUID>.rtf" in either case; null for any other name.
QUuid idOfScriptFile(const QString& name)
{
    if (name.size() != 40 || !name.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return {};
    return uuidFromText(name.left(36));
}

// What a damaged index still says of the scripts it listed: whole entries
// where an object still reads, else the title that our writer puts right after
// each id. The first source to name a script is kept.
class RememberedScripts {
public:
    void learn(const QByteArray& index)
    {
        for (const QByteArray& object : topLevelObjects(index)) {
            const QJsonDocument json = QJsonDocument::fromJson(object);
            QString idText;
            if (auto doc = json.isObject() ? decodeScriptIndexEntry(json.object(), &idText) : std::nullopt)
                remember(doc->id, *doc);
        }
        static const QRegularExpression idAndTitle(
            QStringLiteral(R"re("id"\s*:\s*"([0-9A-Fa-f-]{36})"\s*,\s*"title"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
        const QString text = QString::fromUtf8(index);
        for (auto match = idAndTitle.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            const QUuid id = uuidFromText(found.captured(1));
            const QJsonDocument title = QJsonDocument::fromJson("[" + found.captured(2).toUtf8() + "]");
            if (id.isNull() || !title.isArray())
                continue;
            ScriptDocument doc;
            doc.id = id;
            doc.title = title.array().at(0).toString();
            remember(id, doc, false);
        }
    }
    // The script as the index knew it (whole or by its title only), or none.
    const ScriptDocument* find(const QUuid& id) const
    {
        const auto it = m_scripts.constFind(id);
        return it == m_scripts.constEnd() ? nullptr : &it->doc;
    }
    bool isWhole(const QUuid& id) const { return m_scripts.value(id).whole; }
    // Where the index listed it, for the order of the scripts found again.
    int position(const QUuid& id) const { return m_order.value(id, -1); }

private:
    struct Known {
        ScriptDocument doc;
        bool whole = false;
    };
    void remember(const QUuid& id, const ScriptDocument& doc, bool whole = true)
    {
        if (!m_scripts.contains(id))
            m_order.insert(id, int(m_order.size()));
        Known& known = m_scripts[id];
        if (known.doc.id.isNull())
            known = {doc, whole};
    }
    // The objects directly inside the outer array, each whole, as bytes.
    static QList<QByteArray> topLevelObjects(const QByteArray& json)
    {
        QList<QByteArray> objects;
        int depth = 0;
        qsizetype start = -1;
        bool inString = false, escaped = false;
        for (qsizetype i = 0; i < json.size(); ++i) {
            const char c = json[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (c == '{' && depth == 1)
                    start = i;
                ++depth;
            } else if (c == ']' || c == '}') {
                --depth;
                if (c == '}' && depth == 1 && start >= 0)
                    objects.append(json.mid(start, i - start + 1));
                if (depth <= 1)
                    start = -1;
                if (depth < 0)
                    break;
            }
        }
        return objects;
    }

    QHash<QUuid, Known> m_scripts;
    QHash<QUuid, int> m_order;
};

// A title for a script known only by its text: its first line that is not blank.
QString titleFromText(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{0085}]"));
    for (const QString& line : text.split(lineBreak)) {
        const QString title = line.simplified();
        if (!title.isEmpty())
            return title.left(80).trimmed();
    }
    return ScriptStore::untitledTitle();
}

// The same record in the index: every field but the text.
bool sameRecord(ScriptDocument a, const ScriptDocument& b)
{
    a.rtfData = b.rtfData;
    return a == b;
}

// Before the first overwrite of a script's file that did not read as a text:
// the file is kept aside when its bytes may be the user's (the user saw an
// empty script). False when they could not be kept; `failed` is then the path.
bool keepUnreadableFileAside(const QString& path, const QByteArray& replacement, qint64 unixTime, QString& failed)
{
    const auto onDisk = readWholeFile(path);
    if (!onDisk || onDisk->isEmpty() || *onDisk == replacement || !attributedFromRTF(*onDisk).isEmpty()
        || *onDisk == rtfData(AttributedText()))
        return true;
    const QString aside = freeName(path + QStringLiteral(".unreadable"), unixTime);
    if (writeFileAtomically(aside, *onDisk))
        return true;
    failed = aside;
    return false;
}

LoadNotice recoveryNotice(const QString& folder, bool indexDamaged, int found)
{
    const QString where = QStringLiteral(", dans le dossier « ") + QDir::toNativeSeparators(folder)
        + QStringLiteral(" ».");
    const QString damaged = QStringLiteral("La liste de tes textes (« index.json ») était abîmée. ");
    const QString kept = QStringLiteral("L'ancienne liste est gardée à côté") + where;
    if (found == 0)
        return {QStringLiteral("Liste des textes abîmée"), damaged + kept};
    if (!indexDamaged) {
        return {QStringLiteral("Textes retrouvés"),
                (found == 1 ? QStringLiteral("Un texte qui manquait à ta liste a été retrouvé grâce à son fichier")
                            : QString::number(found)
                                  + QStringLiteral(" textes qui manquaient à ta liste ont été retrouvés grâce à "
                                                   "leurs fichiers"))
                    + where};
    }
    return {QStringLiteral("Liste des textes réparée"),
            damaged
                + (found == 1 ? QStringLiteral("Un texte a été retrouvé grâce à son fichier. ")
                              : QString::number(found)
                                    + QStringLiteral(" textes ont été retrouvés grâce à leurs fichiers. "))
                + kept};
}

} // namespace

ScriptStore::ScriptStore(Services services, QObject* parent) : ScriptStore(services, defaultFolder(), parent)
{
}

// What a write away from the main thread takes along and brings back.
struct ScriptStore::BackgroundWrite {
    struct Item {
        QUuid id;
        quint64 change = 0;
        AttributedText text;
        QString path;
        bool unchecked = false; // its file is checked before it is overwritten
        QByteArray rtf;
        QString failedPath; // empty once written
    };
    std::vector<Item> items;
    qint64 unixTime = 0;

    // Any thread.
    void run()
    {
        for (Item& item : items) {
            item.rtf = rtfData(item.text);
            if (item.unchecked && !keepUnreadableFileAside(item.path, item.rtf, unixTime, item.failedPath))
                continue;
            if (!writeFileAtomically(item.path, item.rtf))
                item.failedPath = item.path;
        }
    }
};

ScriptStore::ScriptStore(Services services, const QString& folder, QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(folder)), m_clock(services.clock), m_scheduler(services.scheduler)
{
    m_writer.setMaxThreadCount(1);
    ensureFolder();
    load();
    recoverUnlistedScripts();
    if (m_scripts.empty()) {
        // Not written: its files appear with the first change that writes.
        m_scripts.push_back(ScriptDocument::make(untitledTitle(), m_clock.now()));
    }
    m_selectedID = m_scripts.front().id;
}

// A pending write dies with the store (WorkItem cancels it); the application
// calls flushPendingWrites on quit so nothing waits then. A write already
// running away from the main thread ends first.
ScriptStore::~ScriptStore() { m_writer.waitForDone(); }

// --- Observable state -----------------------------------------------------------

void ScriptStore::setScripts(std::vector<ScriptDocument> scripts)
{
    if (assignChanged(m_scripts, std::move(scripts)))
        emit scriptsChanged();
}

void ScriptStore::setSelectedID(std::optional<QUuid> id)
{
    if (assignChanged(m_selectedID, id))
        emit selectedIDChanged();
}

void ScriptStore::setExternalRevision(int revision)
{
    if (assignChanged(m_externalRevision, revision))
        emit externalRevisionChanged();
}

void ScriptStore::setPending(const QUuid& id, bool pending)
{
    if (pending == m_pendingSaveIDs.contains(id))
        return;
    if (pending)
        m_pendingSaveIDs.insert(id);
    else
        m_pendingSaveIDs.remove(id);
    emit pendingSaveIDsChanged();
}

// --- Files ----------------------------------------------------------------------

QString ScriptStore::indexPath() const { return m_folder + QStringLiteral("/index.json"); }

QString ScriptStore::rtfPath(const QUuid& id) const
{
    return m_folder + QLatin1Char('/') + uuidText(id) + QStringLiteral(".rtf");
}

bool ScriptStore::ensureFolder() const
{
    if (m_folder.isEmpty())
        return false;
    return QFileInfo(m_folder).isDir() || ensurePrivateFolder(m_folder);
}

// --- Queries ----------------------------------------------------------------------

int ScriptStore::indexOf(const QUuid& id) const
{
    const auto it = std::find_if(m_scripts.begin(), m_scripts.end(), [&](const ScriptDocument& d) { return d.id == id; });
    return it == m_scripts.end() ? -1 : int(it - m_scripts.begin());
}

std::optional<ScriptDocument> ScriptStore::script(const QUuid& id) const
{
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_scripts[size_t(i)];
}

std::optional<ScriptDocument> ScriptStore::selectedScript() const
{
    if (!m_selectedID)
        return std::nullopt;
    return script(*m_selectedID);
}

std::optional<ScriptDocument> ScriptStore::scriptMatching(const SharedScript& shared) const
{
    if (shared.doc) {
        for (const auto& d : m_scripts)
            if (d.sharedIdentity() == *shared.doc)
                return d;
        return std::nullopt;
    }
    if (shared.from) {
        for (const auto& d : m_scripts)
            if (d.sharedFrom && *d.sharedFrom == *shared.from)
                return d;
    }
    return std::nullopt;
}

// --- Operations ---------------------------------------------------------------

void ScriptStore::replaceAt(int index, const ScriptDocument& document)
{
    if (assignChanged(m_scripts[size_t(index)], document))
        emit scriptsChanged();
}

void ScriptStore::update(const ScriptDocument& document)
{
    const int i = indexOf(document.id);
    if (i < 0)
        return;
    // A text given here replaces one an editor still keeps; a change of the
    // settings or the title alone leaves that text to come.
    if (document.rtfData != m_scripts[size_t(i)].rtfData)
        m_unwritten.remove(document.id);
    ScriptDocument copy = document;
    copy.modifiedAt = m_clock.now();
    replaceAt(i, copy);
    setPending(copy.id, true);
    armSave();
}

void ScriptStore::updateText(const QUuid& id, TextKeeper& keeper)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_unwritten.insert(id, UnwrittenText{&keeper, {}, ++m_changes});
    ScriptDocument copy = m_scripts[size_t(i)];
    copy.modifiedAt = m_clock.now();
    replaceAt(i, copy);
    setPending(id, true);
    armSave();
}

void ScriptStore::releaseKeeper(const TextKeeper& keeper)
{
    for (UnwrittenText& unwritten : m_unwritten) {
        if (unwritten.keeper == &keeper) {
            unwritten.text = keeper.textToWrite();
            unwritten.keeper = nullptr;
        }
    }
}

std::optional<AttributedText> ScriptStore::unwrittenText(const QUuid& id) const
{
    const auto unwritten = m_unwritten.constFind(id);
    if (unwritten == m_unwritten.constEnd())
        return std::nullopt;
    return unwritten->keeper ? unwritten->keeper->textToWrite() : unwritten->text;
}

void ScriptStore::armSave()
{
    // The write takes every pending script from the list when it runs, so a
    // change of another script within the delay never drops this one's write.
    m_saveWorkItem.schedule(m_scheduler, kSaveDelay, [this] { writePending(); });
}

void ScriptStore::writePending(bool now)
{
    // One write at a time, so that an older text never lands over a newer one.
    if (m_writing) {
        m_writeAgain = true;
        return;
    }
    const QSet<QUuid> pending = m_pendingSaveIDs;
    QList<QUuid> written;
    auto texts = std::make_shared<BackgroundWrite>();
    texts->unixTime = m_clock.now().toSecsSinceEpoch();
    for (const QUuid& id : pending) {
        const int i = indexOf(id);
        const auto unwritten = m_unwritten.constFind(id);
        if (i < 0) {
            m_unwritten.remove(id);
            written.append(id); // removed meanwhile: nothing left to write
        } else if (unwritten != m_unwritten.constEnd()) {
            // Made RTF and written with the others, away from the main thread.
            texts->items.push_back({id,
                                    unwritten->change,
                                    unwritten->keeper ? unwritten->keeper->textToWrite() : unwritten->text,
                                    rtfPath(id),
                                    m_uncheckedFiles.contains(id),
                                    {},
                                    {}});
        } else if (writeRtf(m_scripts[size_t(i)])) {
            written.append(id);
        }
    }
    if (!texts->items.empty()) {
        m_writing = texts;
        if (!ensureFolder()) {
            for (auto& item : texts->items)
                item.failedPath = item.path;
            finishBackgroundWrite(texts);
        } else if (now) {
            texts->run();
            finishBackgroundWrite(texts);
        } else {
            m_writer.start([this, texts] {
                texts->run();
                QMetaObject::invokeMethod(
                    this, [this, texts] { finishBackgroundWrite(texts); }, Qt::QueuedConnection);
            });
        }
        // The index follows once they are written: written now as well, it
        // would wait on the disk behind them.
        if (written.isEmpty())
            return;
    }
    if (!pending.isEmpty() || m_indexDirty) {
        // The settings and title of a script live in the index: until it is on
        // disk, its scripts still wait.
        if (!saveIndex())
            return;
    }
    for (const QUuid& id : written)
        setPending(id, false);
    settleWriteProblem();
}

void ScriptStore::finishBackgroundWrite(std::shared_ptr<BackgroundWrite> texts)
{
    if (texts != m_writing)
        return; // taken already, by a wait for it
    m_writing.reset();
    QList<QUuid> written;
    for (const BackgroundWrite::Item& item : texts->items) {
        if (!item.failedPath.isEmpty()) {
            noteWriteFailure(item.failedPath); // still waiting, for the next write
            continue;
        }
        m_uncheckedFiles.remove(item.id);
        const int i = indexOf(item.id);
        const auto unwritten = m_unwritten.find(item.id);
        // Changed again meanwhile: the later text waits for its own write.
        if (i < 0 || unwritten == m_unwritten.end() || unwritten->change != item.change)
            continue;
        TextKeeper* keeper = unwritten->keeper;
        m_unwritten.erase(unwritten);
        if (keeper)
            keeper->textWritten(item.rtf, item.text);
        ScriptDocument copy = m_scripts[size_t(i)];
        copy.rtfData = item.rtf;
        replaceAt(i, copy);
        written.append(item.id);
    }
    if (saveIndex()) {
        for (const QUuid& id : written)
            if (!m_unwritten.contains(id))
                setPending(id, false);
    }
    settleWriteProblem();
    if (std::exchange(m_writeAgain, false))
        writePending();
}

void ScriptStore::settleBackgroundWrite()
{
    if (!m_writing)
        return;
    m_writer.waitForDone();
    finishBackgroundWrite(m_writing);
}

bool ScriptStore::isWrittenInBackground(const QUuid& id) const
{
    return m_writing
        && std::any_of(m_writing->items.begin(), m_writing->items.end(),
                       [&id](const BackgroundWrite::Item& item) { return item.id == id; });
}

void ScriptStore::flushPendingWrites()
{
    settleBackgroundWrite();
    m_writeAgain = false;
    m_saveWorkItem.cancel();
    writePending(true);
}

void ScriptStore::saveNow(const QUuid& id)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    saveNow(m_scripts[size_t(i)]);
}

void ScriptStore::saveNow(const ScriptDocument& document)
{
    const int i = indexOf(document.id);
    if (i < 0)
        return;
    writeNow(i, document);
}

void ScriptStore::writeNow(int index, ScriptDocument document)
{
    const bool textGiven = document.rtfData != m_scripts[size_t(index)].rtfData;
    // The write away from the main thread ends first: it must not land over this one.
    settleBackgroundWrite();
    index = indexOf(document.id);
    if (index < 0)
        return;
    // Without a text of its own, the latest one goes: the one an editor still
    // keeps, or the one the write that just ended stored.
    if (!textGiven) {
        const auto unwritten = m_unwritten.constFind(document.id);
        if (unwritten == m_unwritten.constEnd()) {
            document.rtfData = m_scripts[size_t(index)].rtfData;
        } else {
            const AttributedText text = unwritten->keeper ? unwritten->keeper->textToWrite() : unwritten->text;
            document.rtfData = rtfData(text);
            if (TextKeeper* keeper = unwritten->keeper)
                keeper->textWritten(document.rtfData, text);
        }
    }
    document.modifiedAt = m_clock.now();
    replaceAt(index, document);
    dropPendingWrite(document.id);
    const bool rtfWritten = writeRtf(document);
    const bool indexWritten = saveIndex();
    if (!rtfWritten || !indexWritten)
        setPending(document.id, true); // still waiting: the next save or the flush at quit writes it
    settleWriteProblem();
}

void ScriptStore::dropPendingWrite(const QUuid& id)
{
    m_unwritten.remove(id);
    setPending(id, false);
    // Other scripts may still wait for the debounced write: it stays armed for them.
    if (m_pendingSaveIDs.isEmpty())
        m_saveWorkItem.cancel();
}

void ScriptStore::rename(const QUuid& id, const QString& title)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    ScriptDocument copy = m_scripts[size_t(i)];
    copy.title = title;
    copy.modifiedAt = m_clock.now();
    replaceAt(i, copy);
    // A title that is not on disk yet waits like a text does.
    if (!saveIndex())
        setPending(id, true);
    settleWriteProblem();
}

ScriptDocument ScriptStore::create(const QString& title)
{
    ScriptDocument doc = ScriptDocument::make(title, m_clock.now());
    insertFirst(doc);
    return doc;
}

void ScriptStore::insertFirst(ScriptDocument& document)
{
    if (document.id.isNull())
        document.id = QUuid::createUuid();
    m_scripts.insert(m_scripts.begin(), document);
    emit scriptsChanged();
    setSelectedID(document.id);
    const bool rtfWritten = writeRtf(document);
    if (!saveIndex() || !rtfWritten)
        setPending(document.id, true);
    settleWriteProblem();
}

void ScriptStore::remove(const QUuid& id)
{
    // A write of its text still running would bring its file back.
    settleBackgroundWrite();
    if (indexOf(id) < 0)
        return;
    std::erase_if(m_scripts, [&](const ScriptDocument& d) { return d.id == id; });
    emit scriptsChanged();
    dropPendingWrite(id); // its pending write must not bring the file back
    m_uncheckedFiles.remove(id);
    QFile::remove(rtfPath(id));
    saveIndex();
    settleWriteProblem();
    if (m_selectedID == id)
        setSelectedID(m_scripts.empty() ? std::nullopt : std::optional<QUuid>(m_scripts.front().id));
    if (m_scripts.empty())
        create(untitledTitle());
}

bool ScriptStore::applyRemoteEdit(const QUuid& id, const QString& title, const AttributedText& text,
                                  const QString& who)
{
    const int i = indexOf(id);
    if (i < 0)
        return false;
    if (attributedFromRTF(m_scripts[size_t(i)].rtfData) == text)
        return false;
    ScriptDocument copy = m_scripts[size_t(i)];
    copy.title = title;
    copy.rtfData = rtfData(text);
    // Written now, and the pending write of an older local copy is dropped so
    // that it never overwrites the peer's text afterwards.
    writeNow(i, copy);
    RemoteEdit edit{m_remoteEdit ? m_remoteEdit->revision + 1 : 1, id, text, who};
    if (assignChanged(m_remoteEdit, std::optional<RemoteEdit>(std::move(edit))))
        emit remoteEditChanged();
    return true;
}

void ScriptStore::insertReceived(const ScriptDocument& document)
{
    ScriptDocument doc = document;
    insertFirst(doc);
    setExternalRevision(m_externalRevision + 1);
}

// --- Writing ----------------------------------------------------------------------

bool ScriptStore::writeRtf(const ScriptDocument& document)
{
    const QString path = rtfPath(document.id);
    if (!ensureFolder())
        return noteWriteFailure(path);
    if (m_uncheckedFiles.contains(document.id)) {
        // A file we could not read as a text is kept aside before its first
        // overwrite: the user saw an empty script, but the bytes may be theirs.
        QString failed;
        if (!keepUnreadableFileAside(path, document.rtfData, m_clock.now().toSecsSinceEpoch(), failed))
            return noteWriteFailure(failed);
        m_uncheckedFiles.remove(document.id);
    }
    return writeFileAtomically(path, document.rtfData) || noteWriteFailure(path);
}

bool ScriptStore::noteWriteFailure(const QString& path)
{
    if (assignChanged(m_writeProblem, std::optional<QString>(writeProblemText(path))))
        emit writeProblemChanged();
    return false;
}

void ScriptStore::settleWriteProblem()
{
    if (m_writeProblem && !hasUnsavedChanges()) {
        m_writeProblem.reset();
        emit writeProblemChanged();
    }
}

bool ScriptStore::keepUnreadableIndexAside()
{
    const QString path = indexPath();
    if (!QFileInfo::exists(path)) {
        m_indexUnreadable = false;
        return true;
    }
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    const QString aside = freeName(path + QStringLiteral(".unreadable-") + QString::number(now), now);
    const bool kept = m_unreadableIndex ? writeFileAtomically(aside, *m_unreadableIndex) : QDir().rename(path, aside);
    if (!kept)
        return false;
    m_indexUnreadable = false;
    m_unreadableIndex.reset();
    return true;
}

bool ScriptStore::saveIndex()
{
    m_indexDirty = true;
    if (!ensureFolder() || (m_indexUnreadable && !keepUnreadableIndexAside()))
        return noteWriteFailure(indexPath());
    takeUpReplacedIndex();
    if (m_indexUnreadable && !keepUnreadableIndexAside())
        return noteWriteFailure(indexPath());
    const QByteArray bytes = encodeScriptIndex(m_scripts, secondsSince2001(m_clock.now()));
    if (!writeFileAtomically(indexPath(), bytes))
        return noteWriteFailure(indexPath());
    m_indexStamp = FileStamp::of(indexPath());
    m_indexBase.clear();
    for (const ScriptDocument& doc : m_scripts)
        m_indexBase.insert(doc.id, doc);
    m_indexDirty = false;
    return true;
}

// --- Loading ----------------------------------------------------------------------

void ScriptStore::load()
{
    const QString path = indexPath();
    m_indexStamp = FileStamp::of(path);
    if (!QFileInfo::exists(path))
        return;
    const auto bytes = readWholeFile(path);
    if (!bytes) {
        m_indexUnreadable = true;
        return;
    }
    auto reading = decodeScriptIndex(*bytes);
    if (!reading || !reading->complete) {
        // The entries that decode still load; the file is kept aside before
        // the first write replaces it.
        m_indexUnreadable = true;
        m_unreadableIndex = *bytes;
    }
    if (!reading)
        return;
    m_scripts.reserve(reading->records.size());
    for (std::size_t i = 0; i < reading->records.size(); ++i) {
        ScriptDocument& doc = reading->records[i];
        m_indexBase.insert(doc.id, doc);
        const QString& idText = reading->idTexts[i];
        auto rtf = readWholeFile(rtfPath(doc.id));
        if (!rtf && idText != uuidText(doc.id))
            rtf = readWholeFile(m_folder + QLatin1Char('/') + idText + QStringLiteral(".rtf"));
        if (rtf) {
            doc.rtfData = *rtf;
            if (!rtf->isEmpty())
                m_uncheckedFiles.insert(doc.id);
        }
        m_scripts.push_back(std::move(doc));
    }
}

void ScriptStore::takeUpReplacedIndex()
{
    const QString path = indexPath();
    const FileStamp stamp = FileStamp::of(path);
    if (!stamp.exists || stamp == m_indexStamp)
        return;
    // Another writer replaced the index since this store last read or wrote
    // it (two copies of the program on one folder): its scripts join ours.
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return; // nothing we could read (a folder in its place, say) is a list of scripts
    const auto theirs = decodeScriptIndex(*bytes);
    if (!theirs || !theirs->complete) {
        // Kept aside before ours replaces it, as a damaged index at start.
        m_indexUnreadable = true;
        m_unreadableIndex = bytes;
        if (!theirs)
            return;
    }
    const auto id = [](const ScriptDocument& d) { return d.id; };
    ListChanges changes = changesSince(m_indexBase, m_scripts, id, sameRecord);
    if (!theirs->complete)
        changes.forgetRemovals();
    std::vector<ScriptDocument> merged = mergeKeyedLists(m_scripts, theirs->records, changes, id);
    QSet<QUuid> listedThere;
    for (const ScriptDocument& doc : theirs->records)
        listedThere.insert(doc.id);
    for (ScriptDocument& doc : merged) {
        const bool changedHere = changes.changed.contains(doc.id) || isPending(doc.id);
        // The other writer's scripts, and ours it may have changed, as on disk.
        if (!changedHere)
            doc.rtfData = readWholeFile(rtfPath(doc.id)).value_or(QByteArray());
        // Changed here after the other writer deleted it (its file with it): it
        // stays, whole, so its text is written again before the index lists it.
        // (A write running away from the main thread puts it back itself.)
        else if (!listedThere.contains(doc.id) && !QFileInfo::exists(rtfPath(doc.id)) && !isWrittenInBackground(doc.id)
                 && !writeRtf(doc))
            setPending(doc.id, true);
    }
    setScripts(std::move(merged));
    if (m_selectedID && indexOf(*m_selectedID) < 0)
        setSelectedID(m_scripts.empty() ? std::nullopt : std::optional<QUuid>(m_scripts.front().id));
}

void ScriptStore::recoverUnlistedScripts()
{
    QSet<QUuid> listed;
    for (const ScriptDocument& doc : m_scripts)
        listed.insert(doc.id);
    struct Unlisted {
        QUuid id;
        QFileInfo file;
    };
    std::vector<Unlisted> unlisted;
    const QDir folder(m_folder);
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
        const QUuid id = idOfScriptFile(file.fileName());
        if (!id.isNull() && !listed.contains(id)) {
            listed.insert(id);
            unlisted.push_back({id, file});
        }
    }

    RememberedScripts remembered;
    if (!unlisted.empty()) {
        if (m_unreadableIndex)
            remembered.learn(*m_unreadableIndex);
        for (const QFileInfo& aside :
             folder.entryInfoList({QStringLiteral("index.json.unreadable-*")}, QDir::Files, QDir::Time)) {
            if (const auto bytes = readWholeFile(aside.filePath()))
                remembered.learn(*bytes);
        }
    }
    // In the order the index had them, then the others newest first.
    std::stable_sort(unlisted.begin(), unlisted.end(), [&](const Unlisted& a, const Unlisted& b) {
        const int pa = remembered.position(a.id), pb = remembered.position(b.id);
        if ((pa < 0) != (pb < 0))
            return pa >= 0;
        if (pa >= 0)
            return pa < pb;
        return a.file.lastModified() > b.file.lastModified();
    });

    for (const Unlisted& found : unlisted) {
        const QByteArray rtf = readWholeFile(found.file.filePath()).value_or(QByteArray());
        const ScriptDocument* known = remembered.find(found.id);
        ScriptDocument doc;
        if (known && remembered.isWhole(found.id)) {
            doc = *known;
        } else {
            const QString title = known ? known->title : titleFromText(attributedFromRTF(rtf).string());
            doc = ScriptDocument::make(title, found.file.lastModified());
            doc.id = found.id;
        }
        doc.rtfData = rtf;
        if (!rtf.isEmpty())
            m_uncheckedFiles.insert(doc.id);
        m_scripts.push_back(std::move(doc));
    }
    if (!unlisted.empty())
        m_indexDirty = true; // written with the next write, at the latest on quit
    if (m_indexUnreadable || !unlisted.empty())
        m_loadNotice = recoveryNotice(m_folder, m_indexUnreadable, int(unlisted.size()));
}

} // namespace lisorel
