// A copy of the program filming a take: it holds the movie named by the only
// argument, writes it, says "prêt" and keeps it until its input ends.
#include "recording/takerecovery.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString movie = QString::fromLocal8Bit(argv[1]);
    if (!lisorel::holdTakeMovie(movie))
        return 1;
    QFile file(movie);
    if (!file.open(QIODevice::WriteOnly) || file.write("movie being filmed") < 0 || !file.flush())
        return 1;
    QTextStream out(stdout);
    out << "prêt" << Qt::endl;
    QTextStream in(stdin);
    while (!in.readLine().isNull()) {}
    return 0;
}
