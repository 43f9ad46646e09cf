// Starts like the application does, then prints what the import dialog would
// show of a folder and of a 43-byte file, and the C library's locale.
#include "app/frenchlocale.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <clocale>

// A library the application links may read the system locale before main (the
// web engine's does): so does this probe when asked.
static const QString localeReadBeforeMain =
    qEnvironmentVariableIsSet("PROBE_LOCALE_BEFORE_MAIN") ? QLocale().name() : QString();

int main(int argc, char** argv)
{
    lisorel::preferFrenchLocale();
    QApplication app(argc, argv);
    lisorel::restoreUserCLocale();
    lisorel::installFrenchQtTexts(app);

    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("dossier"));
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(43, 'x')) != 43)
        return 1;
    file.close();

    QFileSystemModel model;
    QEventLoop loop;
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const QModelIndex root = model.setRootPath(folder.path());
    if (model.rowCount(root) < 2)
        loop.exec();

    QTextStream out(stdout);
    const auto cell = [&](const QString& name, int column) {
        return model.index(folder.filePath(name), column).data().toString();
    };
    out << "type=" << cell(QStringLiteral("dossier"), 2) << '\n';
    out << "size=" << cell(QStringLiteral("notes.txt"), 1) << '\n';
    out << "date=" << cell(QStringLiteral("notes.txt"), 3) << '\n';
    out << "ctype=" << std::setlocale(LC_CTYPE, nullptr) << '\n';
    out << "day=" << QLocale().toString(QDate(2026, 12, 19), QStringLiteral("d MMM yyyy")) << '\n';
    return 0;
}
