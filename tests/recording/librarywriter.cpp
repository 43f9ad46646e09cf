// A recordings store over the library file named by the only argument, driven
// by lines on standard input. It says "prêt" once the library is loaded, then
// "add <title>" adds an own take and answers "ok" once the file is written;
// the end of the input ends it. Two of these are two
// copies of the program on one library.
#include "base/defaults.h"
#include "recording/credentialstore.h"
#include "recording/recordingsstore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    lisorel::MemoryDefaults defaults;
    lisorel::Defaults::setShared(&defaults);
    lisorel::MemoryCredentialStore credentials;
    lisorel::RecordingsStore store(lisorel::Services::process(), QString::fromLocal8Bit(argv[1]), credentials);
    QTextStream in(stdin);
    QTextStream out(stdout);
    out << "prêt" << Qt::endl; // loaded
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (!line.startsWith(QLatin1String("add ")))
            continue;
        lisorel::FinishedTake take;
        take.title = line.mid(4);
        take.date = QDateTime::currentDateTimeUtc();
        take.file = QStringLiteral("/films/") + take.title + QStringLiteral(".mov");
        store.add(take);
        out << (store.flush() ? "ok" : "échec") << Qt::endl;
    }
    return 0;
}
