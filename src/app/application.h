#pragma once

#include "app/scriptsharing.h"
#include "app/updatecheck.h"
#include "script/scriptstore.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lisorel {

// The process-wide models: the script store, the sharing of its scripts with a
// session, the update check. Each is made the first time it is asked for and
// then kept until the process ends; every window shares the same ones.
class Application : public QObject {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<ScriptStore>()>;
    using UpdateFactory = std::function<std::unique_ptr<UpdateCheck>()>;

    // The real models: the store in the application-support folder, the update
    // check against the maker's server; starts the journal uploader.
    explicit Application(Services services, QObject* parent = nullptr);
    // Other factories, and no background service (tests).
    Application(Services services, StoreFactory makeStore, UpdateFactory makeUpdate, QObject* parent = nullptr);
    ~Application() override;

    ScriptStore& store();
    // Made with the store, which it works on.
    ScriptSharing& sharing();
    UpdateCheck& update();

    // Writes what is still waiting to be written; the program calls it on quit.
    void prepareToQuit();

private:
    // Background services that start with the application, before any window.
    void startBackgroundServices();

    Services m_services;
    StoreFactory m_makeStore;
    UpdateFactory m_makeUpdate;
    std::unique_ptr<ScriptStore> m_store;
    std::unique_ptr<ScriptSharing> m_sharing;
    std::unique_ptr<UpdateCheck> m_update;
};

} // namespace lisorel
