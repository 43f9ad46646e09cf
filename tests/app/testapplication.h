#pragma once

#include "app/application.h"
#include "app/updatecheck.h"
#include "base/services.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <memory>

namespace lisorel::test {

namespace detail {
// Made before the application and gone after it, as the update check it makes
// holds on to it.
struct ApplicationNetwork {
    ApplicationNetwork() { network.setProxy(QNetworkProxy::NoProxy); }
    QNetworkAccessManager network;
};
} // namespace detail

// The application as the tests make it: its scripts in `folder`, its update
// check asking `updateURL` (by default nobody: port 9 on the loopback refuses at
// once), its session from `makeSession` (without one, the real one). Counts the
// stores and update checks it makes.
class TestApplication : private detail::ApplicationNetwork, public Application {
public:
    TestApplication(Services services, const QString& folder, SessionFactory makeSession = {},
                    const QUrl& updateURL = nowhere())
        : Application(
            services,
            [this, services, folder] {
                ++storesMade;
                return std::make_unique<ScriptStore>(services, folder);
            },
            [this, services, updateURL] {
                ++updatesMade;
                return std::make_unique<UpdateCheck>(services, &network, updateURL, 10);
            },
            std::move(makeSession))
    {
    }

    static QUrl nowhere() { return QUrl(QStringLiteral("http://127.0.0.1:9/v")); }

    int storesMade = 0;
    int updatesMade = 0;
};

} // namespace lisorel::test
