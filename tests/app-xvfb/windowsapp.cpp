// The application's main windows over the script folder given as the only
// argument; the update check asks nobody. Quits in order on SIGTERM.
#include "app/application.h"
#include "app/ui/windows.h"
#include "base/unixsignals.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <memory>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    lisorel::installQuitOnTerminationSignals();

    const lisorel::Services services = lisorel::Services::process();
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    lisorel::Application application(
        services, [&] { return std::make_unique<lisorel::ScriptStore>(services, folder); },
        [&] {
            // Port 9 on the loopback refuses at once.
            const QUrl nobody(QStringLiteral("http://127.0.0.1:9/v"));
            return std::make_unique<lisorel::UpdateCheck>(services, &network, nobody, 10);
        });
    lisorel::Windows windows(services, application);
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &application, [&] { application.prepareToQuit(); });
    windows.openMainWindow();
    return qapp.exec();
}
