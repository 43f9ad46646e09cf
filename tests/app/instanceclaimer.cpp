// A launch of the program on the data folder named by the first argument
// (runtime folder: the second). It says how its claim went ("premier",
// "passé", "injoignable"); a first copy then makes the data folder when the
// third argument is "fait", and answers later launches until its input ends.
#include "app/instancelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    lisorel::InstanceLock lock(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const auto claim = lock.claim();
    QTextStream out(stdout);
    if (claim != lisorel::InstanceLock::Claim::First) {
        out << (claim == lisorel::InstanceLock::Claim::HandedOver ? "passé" : "injoignable") << Qt::endl;
        return 0;
    }
    if (qstrcmp(argv[3], "fait") == 0 && !QDir().mkpath(QString::fromLocal8Bit(argv[1])))
        return 1;
    out << "premier" << Qt::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
