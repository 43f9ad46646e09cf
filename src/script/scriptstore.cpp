#include "script/scriptstore.h"

#include "base/paths.h"
#include "base/qtscheduler.h"

namespace lisorel {

ScriptStore::ScriptStore(QObject* parent)
    : ScriptStore(appSupportFolder(), SystemClock::shared(), QtScheduler::shared(), parent)
{
}

ScriptStore::ScriptStore(const QString& folder, Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_folder(folder), m_clock(clock), m_scheduler(scheduler)
{
}

ScriptStore::~ScriptStore() = default;

void ScriptStore::setScripts(std::vector<ScriptDocument> scripts) { m_scripts = std::move(scripts); }
void ScriptStore::setSelectedID(std::optional<QUuid> id) { m_selectedID = id; }
void ScriptStore::setExternalRevision(int revision) { m_externalRevision = revision; }
QString ScriptStore::indexPath() const { return m_folder + QStringLiteral("/index.json"); }
QString ScriptStore::rtfPath(const QUuid& id) const { return m_folder + QLatin1Char('/') + uuidText(id) + QStringLiteral(".rtf"); }
std::optional<ScriptDocument> ScriptStore::script(const QUuid&) const { return std::nullopt; }
std::optional<ScriptDocument> ScriptStore::selectedScript() const { return std::nullopt; }
std::optional<ScriptDocument> ScriptStore::scriptMatching(const SharedScript&) const { return std::nullopt; }
void ScriptStore::update(const ScriptDocument&) {}
void ScriptStore::saveNow(const QUuid&) {}
void ScriptStore::saveNow(const ScriptDocument&) {}
void ScriptStore::rename(const QUuid&, const QString&) {}
ScriptDocument ScriptStore::create(const QString&) { return {}; }
void ScriptStore::remove(const QUuid&) {}
bool ScriptStore::applyRemoteEdit(const QUuid&, const QString&, const AttributedText&, const QString&) { return false; }
void ScriptStore::insertReceived(const ScriptDocument&) {}
bool ScriptStore::saveIndex() { return false; }
void ScriptStore::flushPendingWrites() {}
void ScriptStore::load() {}
int ScriptStore::indexOf(const QUuid&) const { return -1; }
void ScriptStore::replaceAt(int, const ScriptDocument&) {}
void ScriptStore::setPending(const QUuid&, bool) {}
void ScriptStore::armSave() {}
void ScriptStore::writePending() {}
bool ScriptStore::writeRtf(const ScriptDocument&) { return false; }
bool ScriptStore::ensureFolder() const { return false; }
bool ScriptStore::keepUnreadableIndexAside() { return false; }

} // namespace lisorel
