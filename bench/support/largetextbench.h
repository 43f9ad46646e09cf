#pragma once

// What the benchmarks of a long script share: the process's memory as the
// kernel counts it, and a reading screen opened on a stored script and waited
// for until its whole text is laid out.
#include "reading/ui/readingscreenview.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lisorel::bench {

// Kilobytes of a "Vm…" line of /proc/self/status.
inline double statusKilobytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble();
    return 0;
}

inline void waitUntilLaidOut(const PrompterTextController& text)
{
    while (text.isPreparing() || text.textVersion() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A store in a folder of its own holding one long script, "Très long", and a
// session that goes nowhere, for reading screens on it.
struct LongScriptShelf {
    explicit LongScriptShelf(const QByteArray& rtf)
        : store(services.services(), folder.path()),
          session(services.services(), QStringLiteral("BENCH"), transports.factory()),
          document(store.create(QStringLiteral("Très long")))
    {
        document.rtfData = rtf;
        store.saveNow(document);
        QCoreApplication::processEvents();
    }

    // A reading screen of 1280×800 shown on the script, its text laid out.
    std::unique_ptr<ReadingScreenView> openReadingScreen()
    {
        ReadingScreen::Collaborators parts;
        parts.engine = services.collaborators();
        parts.journalFolder = journals.path();
        auto screen = std::make_unique<ReadingScreen>(services.services(), store, session, document, std::move(parts));
        auto view = std::make_unique<ReadingScreenView>(std::move(screen));
        view->resize(1280, 800);
        view->show();
        waitUntilLaidOut(view->screen().engine().textController());
        return view;
    }

    test::EngineTestServices services;
    QTemporaryDir folder, journals;
    ScriptStore store;
    FakeTransports transports;
    SharedSession session;
    ScriptDocument document;
};

} // namespace lisorel::bench
