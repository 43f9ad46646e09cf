#pragma once

// A main window of a real application object whose session talks to fake
// transports, for the tests of the windows around the call.
#include "app/application.h"
#include "app/ui/mainwindow.h"
#include "appfixture.h"
#include "support/faketransport.h"
#include "../session/webenginetest.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace lisorel;

class CallWindows : public StoreFixture {
protected:
    CallWindows()
        : application(services, folder.path(), [this] {
              return std::make_unique<SharedSession>(services, QStringLiteral("CLIENT"), transports.factory());
          })
    {
        test::useTestWebEngine();
    }
    std::unique_ptr<MainWindow> window()
    {
        auto w = std::make_unique<MainWindow>(services, application);
        // A page nobody answers: these tests never reach the network.
        w->callPage = QUrl(QStringLiteral("https://127.0.0.1:9/appel-mac.html"));
        w->show();
        return w;
    }
    SharedSession& session() { return application.session(); }
    void joinRoom(const QList<SessionMember>& members = test::meAndLea())
    {
        test::joinRoom(session(), transports, members);
    }
    void receive(const SessionMessage& message) { transports.last().receive(encodeMessage(message)); }
    QList<QJsonObject> sentStatus()
    {
        QList<QJsonObject> status;
        for (const QString& text : transports.last().sent) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (object.value("type") == "status")
                status.append(object);
        }
        return status;
    }

    FakeTransports transports;
    test::TestApplication application;
};
