// Another copy of the program on the scripts folder named by the only
// argument, driven by lines on standard input: it says "prêt" once the folder
// is loaded, then "remove <id>" deletes that script and answers "ok" once it is
// written; the end of the input ends it.
#include "script/scriptstore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    lisorel::ScriptStore store(lisorel::Services::process(), QString::fromLocal8Bit(argv[1]));
    QTextStream in(stdin);
    QTextStream out(stdout);
    out << "prêt" << Qt::endl;
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (!line.startsWith(QLatin1String("remove ")))
            continue;
        store.remove(QUuid::fromString(line.mid(7)));
        store.flushPendingWrites();
        out << (store.hasUnsavedChanges() ? "échec" : "ok") << Qt::endl;
    }
    return 0;
}
