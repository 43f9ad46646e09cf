#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace lisorel {

// The user-defaults store: dotted keys ("prompter.speed", "alignmentConfig.v1")
// to typed JSON values. Numbers stay numbers and Booleans stay Booleans across
// processes, so a reader can tell a wrongly typed value from a missing one.
class Defaults {
public:
    using Observer = std::function<void(const QString& key)>;

    virtual ~Defaults() = default;

    // Null when the key is absent.
    QJsonValue value(const QString& key) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    // Typed reads: none when absent or of another JSON type.
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QJsonObject> object(const QString& key) const;

    double number(const QString& key, double fallback) const { return number(key).value_or(fallback); }
    bool boolean(const QString& key, bool fallback) const { return boolean(key).value_or(fallback); }
    QString string(const QString& key, const QString& fallback) const { return string(key).value_or(fallback); }

    // Called after every assignment of any key (also when the value is unchanged).
    int addObserver(Observer observer);
    void removeObserver(int id);

    // The process's store: a JSON file in the user's config folder, or whatever
    // setShared installed (tests).
    static Defaults& shared();
    static void setShared(Defaults* defaults);

protected:
    Defaults() = default;
    // Storage: the whole set of values.
    virtual const QJsonObject& values() const = 0;
    virtual void store(const QJsonObject& values) = 0;

private:
    void notify(const QString& key);
    std::map<int, Observer> m_observers;
    int m_nextObserver = 1;
};

// Values in memory only (tests, and a fallback when no config folder can be had).
class MemoryDefaults final : public Defaults {
public:
    MemoryDefaults() = default;
    explicit MemoryDefaults(QJsonObject values) : m_values(std::move(values)) {}

protected:
    const QJsonObject& values() const override { return m_values; }
    void store(const QJsonObject& values) override { m_values = values; }

private:
    QJsonObject m_values;
};

// Values in one JSON file, read once at creation and rewritten atomically on
// every change. A file that cannot be read starts an empty store; a failed write
// keeps the values in memory and is retried by the next change.
class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(QString path);
    const QString& path() const { return m_path; }

protected:
    const QJsonObject& values() const override { return m_values; }
    void store(const QJsonObject& values) override;

private:
    QString m_path;
    QJsonObject m_values;
};

} // namespace lisorel
