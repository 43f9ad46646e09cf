#include "app/application.h"

#include "journal/journaluploader.h"
#include "recording/cameramodel.h"
#include "recording/qtcamerabackend.h"

namespace lisorel {

Application::Application(Services services, QObject* parent)
    : Application(
          services, [services] { return std::make_unique<ScriptStore>(services); },
          [services] { return std::make_unique<UpdateCheck>(services); }, parent)
{
    startBackgroundServices();
}

Application::Application(Services services, StoreFactory makeStore, UpdateFactory makeUpdate, QObject* parent)
    : QObject(parent), m_services(services), m_makeStore(std::move(makeStore)), m_makeUpdate(std::move(makeUpdate))
{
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

std::unique_ptr<CameraPreviewModel> Application::makeCamera()
{
    if (!m_camera)
        m_camera = std::make_unique<QtCameraBackend>();
    return std::make_unique<CameraModel>(m_services, *m_camera);
}

void Application::prepareToQuit()
{
    // A store that was never made has nothing to write.
    if (m_store)
        m_store->flushPendingWrites();
}

void Application::startBackgroundServices()
{
    // One pass now, then every 300 s and whenever the network comes back.
    JournalUploader::startShared();
}

} // namespace lisorel
