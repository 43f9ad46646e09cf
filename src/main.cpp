#include "app/application.h"
#include "app/commandline.h"
#include "app/frenchlocale.h"
#include "app/instancelock.h"
#include "app/ui/alerts.h"
#include "app/ui/mainwindow.h"
#include "app/ui/windows.h"
#include "derush/ui/derushwindow.h"
#include "recording/recordingslibrary.h"
#include "recording/temoinapi.h"
#include "recording/ui/temoinwindow.h"
#include "app/updatecheck.h"
#include "base/unixsignals.h"
#include "settings/ui/helpguideview.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

int main(int argc, char** argv)
{
    // Help and the version need no display: answered before Qt reaches one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    switch (lisorel::CommandLine::earlyAction(arguments)) {
    case lisorel::CommandLine::Action::ShowHelp:
        std::fputs(lisorel::CommandLine::usageText().toUtf8().constData(), stdout);
        return 0;
    case lisorel::CommandLine::Action::ShowVersion:
        std::fputs(lisorel::CommandLine::versionText().toUtf8().constData(), stdout);
        return 0;
    default: break;
    }

    // The interface speaks French: without a configured locale, Qt's own texts,
    // sizes and dates do too.
    lisorel::preferFrenchLocale();
    QApplication qapp(argc, argv);
    lisorel::restoreUserCLocale();
    lisorel::installFrenchQtTexts(qapp);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));
    QApplication::setApplicationVersion(QStringLiteral(LISOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LISOREL_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" LISOREL_APP_ID ".svg")));

    // One running copy per account and data folder: launched again, the
    // program opens a window in the running copy and ends here.
    lisorel::InstanceLock instance(lisorel::InstanceLock::defaultDataFolder());
    // What is left once Qt took its own options (-platform, …).
    const lisorel::CommandLine commandLine = lisorel::CommandLine::parse(QCoreApplication::arguments().mid(1));
    if (commandLine.action == lisorel::CommandLine::Action::Refuse) {
        std::fputs((commandLine.error + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return lisorel::CommandLine::kRefusedStatus;
    }
    // The running copy has another working folder.
    QStringList files;
    for (const QString& file : commandLine.files)
        files.append(QFileInfo(file).absoluteFilePath());
    switch (instance.claim(files)) {
    case lisorel::InstanceLock::Claim::First:
        break;
    case lisorel::InstanceLock::Claim::HandedOver:
        return 0;
    case lisorel::InstanceLock::Claim::Unreachable:
        qWarning("%s", qPrintable(lisorel::InstanceLock::unreachableText()));
        lisorel::showAlert(nullptr, lisorel::InstanceLock::unreachableTitle(), lisorel::InstanceLock::unreachableText(),
                           {{QStringLiteral("OK"), QMessageBox::AcceptRole}});
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP quit in order, so that pending writes are flushed below.
    lisorel::installQuitOnTerminationSignals();

    const lisorel::Services services = lisorel::Services::process();
    lisorel::Application application(services);
    lisorel::Windows windows(services, application);
    windows.setContent(lisorel::Windows::helpWindowID(),
                       [](const QString&) { return new lisorel::HelpGuideView(lisorel::appVersionString()); });
    windows.setContent(lisorel::Windows::derushWindowID(), [&](const QString& value) -> QWidget* {
        lisorel::DerushWindowOptions options;
        options.alert = [](QWidget* parent, const QString& title, const QString& message) {
            lisorel::showAlert(parent, title, message, {{QStringLiteral("OK"), QMessageBox::AcceptRole}});
        };
        return new lisorel::DerushWindow(services, std::make_unique<lisorel::RecordingsLibrary>(application.recordings()),
                                         QUuid::fromString(value), options);
    });
    windows.setContent(lisorel::Windows::temoinWindowID(), [&](const QString& value) -> QWidget* {
        // The viewer's name is read once: a later change does not reload the page.
        // On the server the library keeps for that témoin, else the relay set now.
        std::optional<QString> server;
        for (const lisorel::Recording& r : application.recordings().items()) {
            if (r.temoinID == value && r.temoinServer) {
                server = r.temoinServer;
                break;
            }
        }
        const QUrl page = lisorel::TemoinApi::shared().pageURL(value, application.session().displayName(), server);
        return page.isEmpty() ? nullptr : new lisorel::TemoinWindow(services, page);
    });
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &application,
                     [&application] { application.prepareToQuit(); });
    QObject::connect(&instance, &lisorel::InstanceLock::windowRequested, &windows,
                     [&windows](const QStringList& files) {
                         lisorel::MainWindow* window = windows.openMainWindow();
                         window->raise();
                         window->activateWindow();
                         window->importAsNewScripts(files);
                     });
    windows.openMainWindow()->importAsNewScripts(files);
    return qapp.exec();
}
