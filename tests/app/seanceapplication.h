#pragma once

#include "app/application.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/qtscheduler.h"
#include "session/callconsent.h"
#include "session/websockettransport.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace lisorel::test {

// The application as a user starts it, on real time, its scripts in `folder`,
// its séances on `relayURL` under `name` (client id "ANA"), its update check
// going nowhere.
struct SeanceApplication {
    SeanceApplication(const QString& folder, const QString& relayURL, const QString& name)
        : services{SystemClock::shared(), QtScheduler::shared(), defaults},
          application(
              services, [this, folder] { return std::make_unique<ScriptStore>(services, folder); },
              [this] { return std::make_unique<UpdateCheck>(services, &network, QUrl("http://127.0.0.1:9/v"), 10); },
              [this] {
                  return std::make_unique<SharedSession>(services, QStringLiteral("ANA"),
                                                         WebSocketTransport::factory(services.scheduler));
              })
    {
        defaults.setValue("session.serverURL", relayURL);
        defaults.setValue("session.name", name);
        // Its calls film: the user said yes to the relay's page using the camera.
        CallCaptureConsent(defaults).setAnswer(application.session().callPageURL(), true);
    }

    MemoryDefaults defaults;
    Services services;
    QNetworkAccessManager network;
    Application application;
};

} // namespace lisorel::test
