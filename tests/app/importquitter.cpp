// A copy of the program that starts importing the file it is given into an
// editor, then quits while the import still runs; its exit status says how the
// quit went (the import test runs it).
#include "app/scriptsharing.h"
#include "app/ui/editorview.h"
#include "script/scriptstore.h"
#include "support/testservices.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 3;
    QTemporaryDir folder;
    lisorel::test::TestServices services;
    lisorel::ScriptStore store(services, folder.path());
    lisorel::ScriptSharing sharing(services, store);
    const lisorel::ScriptDocument script = store.create(QStringLiteral("Sans titre"));
    auto editor = std::make_unique<lisorel::EditorView>(services, store, sharing, script.id);
    editor->show();
    editor->importFile(QString::fromLocal8Bit(argv[1]));
    // The window closes and the loop ends at the first turn, as a quit does.
    QTimer::singleShot(0, &app, [&] {
        editor.reset();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
