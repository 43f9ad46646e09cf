#include "app/application.h"

#include "app/orderlyquit.h"
#include "journal/journaluploader.h"
#include "recording/cameramodel.h"
#include "recording/qtcamerabackend.h"
#include "recording/temoinapi.h"
#include "recording/takerecovery.h"
#include "session/websockettransport.h"

#include <QPointer>

namespace lisorel {

Application::Application(Services services, QObject* parent)
    : Application(
          services, [services] { return std::make_unique<ScriptStore>(services); },
          [services] { return std::make_unique<UpdateCheck>(services); }, {}, parent)
{
    startBackgroundServices();
}

Application::Application(Services services, StoreFactory makeStore, UpdateFactory makeUpdate,
                         SessionFactory makeSession, QObject* parent)
    : QObject(parent), m_services(services), m_makeStore(std::move(makeStore)), m_makeUpdate(std::move(makeUpdate)),
      m_makeSession(std::move(makeSession))
{
    if (!m_makeSession) {
        m_makeSession = [services] {
            return std::make_unique<SharedSession>(services, uuidText(QUuid::createUuid()),
                                                   WebSocketTransport::factory(services.scheduler));
        };
    }
}

Application::~Application() = default;

ScriptStore& Application::store()
{
    if (!m_store)
        m_store = m_makeStore();
    return *m_store;
}

ScriptSharing& Application::sharing()
{
    if (!m_sharing)
        m_sharing = std::make_unique<ScriptSharing>(m_services, store());
    return *m_sharing;
}

SharedSession& Application::session()
{
    if (m_session)
        return *m_session;
    ScriptSharing& scripts = sharing();
    m_session = m_makeSession();
    SharedSession* session = m_session.get();
    scripts.isSessionEngaged = [weak = QPointer<SharedSession>(session)] {
        return weak && (weak->roomCode() || weak->state().kind == SharedSession::State::Kind::Connecting);
    };
    connect(&scripts, &ScriptSharing::localScriptAnnounced, session, [session](const SharedText& shared) {
        session->setLocalScript(shared.text, shared.title, shared.doc, shared.rtf, shared.isEdit);
    });
    connect(&scripts, &ScriptSharing::notice, session, &SharedSession::showNotice);
    connect(session, &SharedSession::localRecordingChanged, &scripts,
            [session, &scripts] { scripts.setLocalRecording(session->localRecording()); });
    // Every témoin the session hears of goes into the library: with a take filmed
    // here just before, or as a received entry, under the room script's title.
    // The témoins live on the relay the user set: each entry keeps its address,
    // and the library's look-ups, links and témoin windows of entries that kept
    // none follow the address set now.
    const auto followRelay = [session] { TemoinApi::shared().setServer(session->webServer()); };
    followRelay();
    connect(session, &SharedSession::serverURLChanged, this, followRelay);
    connect(session, &SharedSession::temoinAvailable, this,
            [this, session](const QString& token, const std::optional<QString>& owner,
                            const std::optional<QDateTime>& expiry, const QString& name) {
                const auto& script = session->roomScript();
                recordings().addTemoin(token, owner, expiry, name,
                                       script ? script->title.value_or(QString()) : QString(), true,
                                       TemoinApi::shared().serverText());
            });
    return *m_session;
}

UpdateCheck& Application::update()
{
    if (!m_update)
        m_update = m_makeUpdate();
    return *m_update;
}

RecordingsStore& Application::recordings()
{
    if (!m_recordings) {
        m_credentials = std::make_unique<SecretCredentialStore>(SecretCredentialStore::defaultFallbackFile());
        m_recordings =
            std::make_unique<RecordingsStore>(m_services, RecordingsStore::defaultLibraryFile(), *m_credentials);
    }
    return *m_recordings;
}

CredentialStore& Application::credentials()
{
    recordings();
    return *m_credentials;
}

std::unique_ptr<CameraPreviewModel> Application::makeCamera()
{
    if (!m_camera)
        m_camera = std::make_unique<QtCameraBackend>();
    return std::make_unique<CameraModel>(m_services, *m_camera);
}

void Application::setCameraBackend(std::unique_ptr<CameraBackend> backend)
{
    if (!m_camera)
        m_camera = std::move(backend);
}

void Application::keepTakesOnQuit()
{
    if (!m_orderlyQuit)
        m_orderlyQuit = std::make_unique<OrderlyQuit>(m_services, m_openTakes);
}

void Application::recoverLeftTakes()
{
    lisorel::recoverLeftTakes(recordings(), CameraModel::temporaryMovieFolder());
}

void Application::prepareToQuit()
{
    // A store that was never made has nothing to write.
    if (m_store)
        m_store->flushPendingWrites();
    if (m_recordings)
        m_recordings->flush();
}

void Application::startBackgroundServices()
{
    // One pass now, then every 300 s and whenever the network comes back.
    JournalUploader::startShared(m_services);
    keepTakesOnQuit();
    // Once the first window is up, before any take can start.
    m_recovery = m_services.scheduler.singleShot(0, [this] { recoverLeftTakes(); });
}

} // namespace lisorel
