#include "derushsamples.h"

#include "support/testsupport.h"

#include <QDir>
#include <QLocale>
#include <QProcess>

#include <clocale>
#include <cstdlib>

namespace lisorel::test {

namespace {

// The French locale compiled once per run into the test's private home, so no
// system-wide locale needs to be installed.
bool prepareFrenchLocale()
{
    static const bool ready = [] {
        const QString folder = homeFolder() + QStringLiteral("/locales");
        QDir().mkpath(folder);
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {"-i", "fr_FR", "-f", "UTF-8", folder + "/fr_FR.UTF-8"});
        if (!localedef.waitForFinished(60000))
            return false;
        setenv("LOCPATH", folder.toLocal8Bit().constData(), 1);
        return true;
    }();
    return ready;
}

} // namespace

FrenchLocale::FrenchLocale()
{
    m_previous = std::setlocale(LC_ALL, nullptr);
    m_active = prepareFrenchLocale() && std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

FrenchLocale::~FrenchLocale()
{
    std::setlocale(LC_ALL, m_previous.constData());
    QLocale::setDefault(QLocale::c());
}

} // namespace lisorel::test
