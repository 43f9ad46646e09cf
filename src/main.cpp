#include "app/application.h"
#include "app/ui/windows.h"
#include "app/updatecheck.h"
#include "settings/ui/helpguideview.h"

#if __has_include("base/unixsignals.h")
#include "base/unixsignals.h"
#define LISOREL_HAS_UNIX_SIGNALS 1
#endif

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));
    QApplication::setApplicationVersion(QStringLiteral(LISOREL_VERSION));

    // The interface speaks French: without a configured locale, dates follow it too.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

#ifdef LISOREL_HAS_UNIX_SIGNALS
    // SIGTERM and SIGINT quit in order, so that pending writes are flushed below.
    lisorel::installQuitOnTerminationSignals();
#endif

    const lisorel::Services services = lisorel::Services::process();
    lisorel::Application application(services);
    lisorel::Windows windows(services, application);
    windows.setContent(lisorel::Windows::helpWindowID(),
                       [](const QString&) { return new lisorel::HelpGuideView(lisorel::appVersionString()); });
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &application,
                     [&application] { application.prepareToQuit(); });
    windows.openMainWindow();
    return qapp.exec();
}
