#pragma once

#include "base/clock.h"
#include "base/defaults.h"
#include "base/qtscheduler.h"
#include "session/callconsent.h"
#include "session/websockettransport.h"
#include "testapplication.h"

namespace lisorel::test {

// The application as a user starts it, on real time, its scripts in `folder`,
// its séances on `relayURL` under `name` (client id "ANA"), its update check
// going nowhere.
struct SeanceApplication {
    SeanceApplication(const QString& folder, const QString& relayURL, const QString& name)
        : services{SystemClock::shared(), QtScheduler::shared(), defaults}, application(services, folder, [this] {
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
    TestApplication application;
};

} // namespace lisorel::test
