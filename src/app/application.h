#pragma once

#include "app/scriptsharing.h"
#include "app/updatecheck.h"
#include "base/scheduler.h"
#include "engine/camerapreviewmodel.h"
#include "engine/opentakes.h"
#include "recording/camerabackend.h"
#include "recording/credentialstore.h"
#include "recording/recordingsstore.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lisorel {

class OrderlyQuit;

// The process-wide models: the script store, the sharing of its scripts with a
// session, the shared session, the update check, the recordings library and the
// one camera. Each is made the first time it is asked for and then kept until
// the process ends; every window shares the same ones.
class Application : public QObject {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<ScriptStore>()>;
    using UpdateFactory = std::function<std::unique_ptr<UpdateCheck>()>;
    using SessionFactory = std::function<std::unique_ptr<SharedSession>()>;

    // The real models: the store in the application-support folder, the update
    // check against the maker's server; starts the journal uploader, keeps
    // takes on quit and, on the first turn of the main queue, recovers the
    // takes an earlier run left.
    explicit Application(Services services, QObject* parent = nullptr);
    // Other factories, and no background service (tests). Without a session
    // factory the session is the real one.
    Application(Services services, StoreFactory makeStore, UpdateFactory makeUpdate, SessionFactory makeSession = {},
                QObject* parent = nullptr);
    ~Application() override;

    ScriptStore& store();
    // Made with the store, which it works on.
    ScriptSharing& sharing();
    // Made with the sharing, which announces its texts to it and holds what it
    // receives during a take; it carries the notices every main window shows,
    // and hands the témoins it hears of to the library.
    SharedSession& session();
    UpdateCheck& update();
    // "enregistrements.json" in the application-support folder, its témoin
    // tokens in the Secret Service.
    RecordingsStore& recordings();
    // Where the library keeps its témoin tokens.
    CredentialStore& credentials();
    // The camera of a new reading engine, over the computer's one camera that
    // every reading window shares.
    std::unique_ptr<CameraPreviewModel> makeCamera();
    // That camera (default: Qt Multimedia's); given before the first camera is made.
    void setCameraBackend(std::unique_ptr<CameraBackend> backend);

    // The takes of every reading window that are not over yet.
    OpenTakes& openTakes() { return m_openTakes; }
    // From now on a quit first ends every open take without questions and
    // waits for it (OrderlyQuit).
    void keepTakesOnQuit();
    // Movies an earlier run left in the takes folder go to the movies folder
    // and the library (recoverLeftTakes).
    void recoverLeftTakes();

    // Writes what is still waiting to be written; the program calls it on quit.
    void prepareToQuit();

private:
    // Background services that start with the application, before any window.
    void startBackgroundServices();

    Services m_services;
    StoreFactory m_makeStore;
    UpdateFactory m_makeUpdate;
    SessionFactory m_makeSession;
    std::unique_ptr<ScriptStore> m_store;
    std::unique_ptr<ScriptSharing> m_sharing;
    std::unique_ptr<SharedSession> m_session;
    std::unique_ptr<UpdateCheck> m_update;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<RecordingsStore> m_recordings;
    std::unique_ptr<CameraBackend> m_camera;
    OpenTakes m_openTakes;
    std::unique_ptr<OrderlyQuit> m_orderlyQuit;
    Timer m_recovery;
};

} // namespace lisorel
