#include "app/frenchlocale.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <string>

namespace lisorel {

namespace {

std::string g_userCLocale;

bool isUnsetLocale(const QByteArray& name)
{
    return name.isEmpty() || name == "C" || name == "POSIX" || name.startsWith("C.");
}

// The file dialog's kinds of entry, which Qt's French translation lacks.
class FileDialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> words{
            {"Folder", QStringLiteral("Dossier")},
            {"Drive", QStringLiteral("Lecteur")},
            {"Shortcut", QStringLiteral("Raccourci")},
            {"Unknown", QStringLiteral("Inconnu")},
        };
        return words.value(QByteArray(source));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

bool preferFrenchLocale()
{
    // Messages follow LC_ALL, then LC_MESSAGES, then LANG.
    QByteArray messages = qgetenv("LC_ALL");
    for (const char* name : {"LC_MESSAGES", "LANG"})
        if (messages.isEmpty())
            messages = qgetenv(name);
    if (!isUnsetLocale(messages))
        return false;
    if (const char* user = std::setlocale(LC_ALL, ""))
        g_userCLocale = user;
    qputenv("LC_ALL", "fr_FR.UTF-8");
    // Some library the application links reads the system locale before main
    // (the web engine does), so the environment alone comes too late for Qt.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    return true;
}

void restoreUserCLocale()
{
    if (!g_userCLocale.empty())
        std::setlocale(LC_ALL, g_userCLocale.c_str());
}

void installFrenchQtTexts(QCoreApplication& application)
{
    auto* qtTexts = new QTranslator(&application);
    if (qtTexts->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    QCoreApplication::installTranslator(new FileDialogTexts(&application));
}

} // namespace lisorel
