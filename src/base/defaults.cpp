/*
 * Reads, writes and change notices over one JSON object, which values() supplies and store()
 * replaces. A change copies the whole object, edits one key and stores it, then calls the
 * observers before returning. FileDefaults keeps the object in memory and rewrites its file at
 * each store.
 */
#include "base/defaults.h"

#include "base/atomicfile.h"
#include "base/paths.h"

#include <QFile>
#include <QJsonDocument>

namespace lisorel {

QJsonValue Defaults::value(const QString& key) const
{
    const auto& v = values();
    auto it = v.constFind(key);
    return it == v.constEnd() ? QJsonValue() : it.value();
}

bool Defaults::contains(const QString& key) const { return values().contains(key); }

void Defaults::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        remove(key);
        return;
    }
    // An equal value skips the store, and so the file write, but observers are still told.
    if (values().value(key) != value) {
        QJsonObject v = values();
        v.insert(key, value);
        store(v);
    }
    notify(key);
}

void Defaults::remove(const QString& key)
{
    if (values().contains(key)) {
        QJsonObject v = values();
        v.remove(key);
        store(v);
    }
    notify(key);
}

std::optional<double> Defaults::number(const QString& key) const
{
    const QJsonValue v = value(key);
    // Types are not converted: the text "12" reads as no number.
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> Defaults::boolean(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonObject> Defaults::object(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

int Defaults::addObserver(Observer observer)
{
    // Ids only grow, so an old id cannot remove a later observer.
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void Defaults::removeObserver(int id) { m_observers.erase(id); }

void Defaults::notify(const QString& key)
{
    // Copy: an observer may remove itself or others.
    const auto observers = m_observers;
    // An observer removed during this round is skipped, and one added during it waits for the next
    // notice, not being in the copy.
    for (const auto& [id, observer] : observers)
        if (m_observers.count(id) && observer)
            observer(key);
}

namespace {
Defaults* g_shared = nullptr;
}

Defaults& Defaults::shared()
{
    // The file is read at the first call that finds nothing set, so a replacement must be set
    // earlier to avoid that. After setShared(nullptr) the same file object comes back, without a
    // second read.
    if (!g_shared) {
        static FileDefaults file(configFolder() + QStringLiteral("/defaults.json"));
        g_shared = &file;
    }
    return *g_shared;
}

void Defaults::setShared(Defaults* defaults) { g_shared = defaults; }

FileDefaults::FileDefaults(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        // Content that is not a JSON object is ignored, and the values stay as they were before
        // reading.
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isObject())
            m_values = doc.object();
    }
}

void FileDefaults::store(const QJsonObject& values)
{
    m_values = values;
    writeFileAtomically(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Compact));
}

} // namespace lisorel
