#pragma once

#include "base/defaults.h"
#include "base/observable.h"

#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace lisorel {

// A model's own settings in the user defaults, for settings that several
// windows show at once, each through its own instance of the model: every
// instance follows what any of them writes and notifies only on a real change.
// A model declares each setting once, with its key and the value that holds
// while nothing valid is stored, and follows it in its constructor:
//     LISOREL_SHARED_FLAG(showHelp, ShowHelp, "editor.showHelp", true)
//     follow(m_showHelp, showHelpKey, &storedShowHelp, &HelpPanelSettings::showHelpChanged);
class StoredSettings : public QObject {
    Q_OBJECT
public:
    ~StoredSettings() override;

protected:
    StoredSettings(Defaults& defaults, QObject* parent);
    Defaults& defaults() const { return m_defaults; }

    // Keeps `field` to what `read` finds in the store, now and after each write
    // of `key` by anyone, emitting `changed` when it changes.
    template <class Model, class T>
    void follow(T& field, QLatin1StringView key, T (*read)(const Defaults&), void (Model::*changed)())
    {
        field = read(m_defaults);
        m_followers.emplace_back(QString(key), [this, &field, read, changed] {
            if (assignChanged(field, read(m_defaults)))
                emit(static_cast<Model*>(this)->*changed)();
        });
    }

private:
    Defaults& m_defaults;
    int m_observer = 0;
    std::vector<std::pair<QString, std::function<void()>>> m_followers;
};

} // namespace lisorel

// One Boolean setting of a StoredSettings model: name(), setName(value) (written
// at once; every instance hears it from the store), the signal nameChanged(),
// nameKey, and storedName(defaults), which reads the store without a model.
// Leaves the class in its public section.
#define LISOREL_SHARED_FLAG(name, Name, key, fallback)                                             \
public:                                                                                            \
    static constexpr QLatin1StringView name##Key{key};                                             \
    static bool stored##Name(const ::lisorel::Defaults& defaults)                                  \
    {                                                                                              \
        return defaults.boolean(name##Key).value_or(fallback);                                     \
    }                                                                                              \
    bool name() const { return m_##name; }                                                         \
    void set##Name(bool value) { defaults().setValue(name##Key, value); }                          \
Q_SIGNALS:                                                                                         \
    void name##Changed();                                                                          \
                                                                                                   \
private:                                                                                           \
    bool m_##name = fallback;                                                                      \
                                                                                                   \
public:
